#include "ui/bottom_rows.h"

#include <string>

#include "platform/common/screen_map.h"
#include "platform/common/settings.h"
#include "platform/pc/text_screen.h"

namespace zembrix {

void writeMenuLine(std::string_view text, std::uint16_t colour) { writeRowOf79(layout::menuRow, text, colour); }


void clearResponseRow() { writeResponseLine("", settings().quietColour); }

void showCursorAt(int row, int column) {
  TextScreen& display = screen();
  display.setCursorShape(entryCursor);
  display.setTextPosition(row, column);
}

}  // namespace zembrix
