#include "frame/usage.h"

#include <string>
#include <vector>

#include "pipeline/usage_text.h"
#include "platform/pc/console.h"
#include "platform/pc/fatal.h"

namespace zembrix {

void showUsage(const std::string& programPath) {
  Console& out = console();
  std::vector<std::string> pages = usagePages(programPath);
  for (std::size_t page = 0; page < pages.size(); ++page) {
    out.write(pages[page]);
    if (page + 1 == pages.size()) break;
    out.write(usageMorePrompt);
    waitForEnter();
  }
  exitProgram(1);
}

}  // namespace zembrix
