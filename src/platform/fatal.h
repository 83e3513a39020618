// The program-wide end for conditions nothing can recover from, and the wait
// for Enter that goes with it.
#pragma once

#include <string_view>

namespace zembrix {

// Writes "\r\n<message>!\r\nhit return...\r\n" at row 10 (on the console while
// the text screen is not set up), waits for Enter and ends with exit code 1.
[[noreturn]] void fatal(std::string_view message);

// Reads standard input until a carriage return, a line feed or its end.
void waitForEnter();

}  // namespace zembrix
