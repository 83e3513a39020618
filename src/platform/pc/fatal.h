// The program-wide end for conditions nothing can recover from, and the wait
// for Enter that goes with it.
#pragma once

#include <string>
#include <string_view>

namespace zembrix {

// Writes "\r\n<message>!\r\nhit return...\r\n" at row 10 (on the console while
// the text screen is not set up), waits for Enter and ends with exit code 1.
// A message shown on the text screen goes with it, so it is kept, with the
// detail, for the exit path to repeat once the terminal is given back.
[[noreturn]] void fatal(std::string_view message, std::string_view detail = {});

// A command-line tool has no screen and nobody to press Enter: from then on
// a fatal error writes "<toolName>: <message>!" (and its detail) to standard
// error and ends with exit code 1 at once. An empty name puts back the
// tracker's way.
void reportFatalsAsTool(std::string_view toolName);

// The text a fatal error showed on the text screen ("" when none did), and its
// end: the exit path writes it to standard error after giving the terminal back.
std::string takeFatalScreenText();

// Reads standard input until a carriage return, a line feed or its end.
void waitForEnter();

}  // namespace zembrix
