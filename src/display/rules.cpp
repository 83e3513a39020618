#include "display/rules.h"

#include <string>

#include "platform/common/screen_map.h"
#include "platform/common/settings.h"
#include "platform/pc/text_screen.h"

namespace zembrix {

namespace {

const std::string& blankLine() {
  static const std::string line(layout::screenColumns, ' ');
  return line;
}

std::string ruleText(std::string_view title) {
  if (title.size() >= layout::ruleWidth) return std::string(title.substr(0, layout::ruleWidth));
  std::size_t left = (layout::ruleWidth - title.size()) / 2;
  std::size_t right = layout::ruleWidth - title.size() - left;
  return std::string(left, '-') + std::string(title) + std::string(right, '-');
}

// A window starting at row 1 has its rule row above the screen: nothing to draw.
bool onScreen(int row) { return row >= 1 && row <= TextScreen::maxRows; }

}  // namespace

void drawTitledRule(int row, std::string_view title) {
  if (!onScreen(row)) return;
  TextScreen& display = screen();
  display.setTextPosition(row, 1);
  display.setTextColour(static_cast<std::uint8_t>(settings().quietColour));
  display.writeText(ruleText(title));
}

void blankRow(int row) {
  if (!onScreen(row)) return;
  TextScreen& display = screen();
  display.setTextPosition(row, 1);
  display.writeText(blankLine());
}

}  // namespace zembrix
