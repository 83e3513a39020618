#include "display/screen_text.h"

#include <string>

#include "platform/common/screen_map.h"
#include "platform/pc/text_screen.h"

namespace zembrix {

void writeAt(int row, int column, std::string_view text, std::uint16_t colour) {
  TextScreen& display = screen();
  display.setTextPosition(row, column);
  display.setTextColour(static_cast<std::uint8_t>(colour));
  display.writeText(text);
}

void writeRowOf79(int row, std::string_view text, std::uint16_t colour) {
  std::string line(text.substr(0, layout::ruleWidth));
  line.resize(layout::ruleWidth, ' ');
  writeAt(row, 1, line, colour);
}

void writeResponseLine(std::string_view text, std::uint16_t colour) {
  writeRowOf79(layout::responseRow, text, colour);
}

}  // namespace zembrix
