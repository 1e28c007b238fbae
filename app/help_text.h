// The help text that "/?" and "/H" page through.
#ifndef ZENDAL_APP_HELP_TEXT_H
#define ZENDAL_APP_HELP_TEXT_H

// Number of lines in HelpText.
constexpr int HELP_TEXT_ROWS = 42;

// The help lines, none with a line break; line 0 is the title bar.
//   ShowHelpAndExit(HelpText, HELP_TEXT_ROWS, 0x40, 1);
extern const char* const HelpText[HELP_TEXT_ROWS];

#endif
