#include "ui/bottom_rows.h"

#include <string>

#include "platform/common/screen_map.h"
#include "platform/common/settings.h"
#include "platform/pc/text_screen.h"

namespace zembrix {
namespace {

void writeRowOf79(int row, std::string_view text, std::uint16_t colour) {
  std::string line(text.substr(0, layout::ruleWidth));
  line.resize(layout::ruleWidth, ' ');
  writeAt(row, 1, line, colour);
}

}  // namespace

void writeAt(int row, int column, std::string_view text, std::uint16_t colour) {
  TextScreen& display = screen();
  display.setTextPosition(row, column);
  display.setTextColour(static_cast<std::uint8_t>(colour));
  display.writeText(text);
}

void writeMenuLine(std::string_view text, std::uint16_t colour) { writeRowOf79(layout::menuRow, text, colour); }

void writeResponseLine(std::string_view text, std::uint16_t colour) {
  writeRowOf79(layout::responseRow, text, colour);
}

void clearResponseRow() { writeResponseLine("", settings().quietColour); }

void showCursorAt(int row, int column) {
  TextScreen& display = screen();
  display.setCursorShape(entryCursor);
  display.setTextPosition(row, column);
}

}  // namespace zembrix
