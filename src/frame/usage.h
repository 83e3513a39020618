#pragma once

#include <string>

namespace zembrix {

// Prints how to configure the program, in three pages, and ends it with code 1.
[[noreturn]] void showUsage(const std::string& programPath);

}  // namespace zembrix
