// The key codes the console operations hand out, as the Windows console's
// _getch gives them: a plain key is its byte; a navigation key is
// KEY_EXTENDED followed by its scan code (71 Home, 72 Up, 73 PgUp, 75 Left,
// 77 Right, 79 End, 80 Down, 81 PgDn, 82 Insert, 83 Delete).
#ifndef ZENDAL_CONSOLE_KEYS_H
#define ZENDAL_CONSOLE_KEYS_H

constexpr int KEY_ESC = 27;
constexpr int KEY_EXTENDED = 224;

#endif
