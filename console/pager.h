// A pager for console text: the screen is cleared, the first line may be
// drawn as a title bar, and the text stops after every page at a prompt
// where Home, End, PgUp, PgDn, Up and Down move through it and Esc leaves.
#ifndef ZENDAL_CONSOLE_PAGER_H
#define ZENDAL_CONSOLE_PAGER_H

#include <cstdint>

// Shows count lines (not owned; null entries after the first print as empty
// lines) and returns:
//   0   when lines or lines[0] is null (nothing is shown, the screen is kept),
//       or after an unpaged display (paged 0: every line at once, no prompt,
//       no footer);
//   27  when the user leaves a paged display with Esc, the only way out.
// titleAttribute is the title bar's background: the text is drawn in bright
// white on it (titleAttribute | 0x0F). With highlightTitle not 0, line 0 is
// the title bar whenever it is shown. A page is the window's height less two
// rows, at least one line. Colour 0x07 is in force afterwards.
int ShowPager(const char* const* lines, int count, int titleAttribute, uint16_t paged, uint16_t highlightTitle);

// ShowPager(lines, count, titleAttribute, paged, 1), then sets the console
// title and ends the process with exit code 0.
//   ShowHelpAndExit(HelpText, 42, 0x40, 1);
[[noreturn]] void ShowHelpAndExit(const char* const* lines, int count, int titleAttribute, uint16_t paged);

#endif
