// Conditions the operator should see but the program can live with (a port that
// would not open, a device that cannot report modem changes). Any thread may
// post; the main loop shows them on the response row.
#pragma once

#include <string>
#include <vector>

namespace zembrix {

void postNotice(std::string text);
// Takes every notice posted since the last call, oldest first.
std::vector<std::string> takeNotices();

}  // namespace zembrix
