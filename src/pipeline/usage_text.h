// The usage text: every setting the tracker reads, page by page. The tracker
// shows it for any argument; the manual page is made from the same text.
#pragma once

#include <string>
#include <vector>

namespace zembrix {

inline constexpr const char* usageMorePrompt = "--more-- hit return when ready...";

// Its pages in order; the tracker waits for Enter after every page but the last.
// The first starts with the two lines that name the program.
std::vector<std::string> usagePages(const std::string& programPath);

// The lines of the first page that say there are no arguments, before the settings.
inline constexpr int usageHeadingLines = 3;

}  // namespace zembrix
