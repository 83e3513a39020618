// Writing a text at a place of the screen, and a whole row of it: the one way
// the system's rows and the menus' rows are put on the screen.
#pragma once

#include <cstdint>
#include <string_view>

namespace zembrix {

void writeAt(int row, int column, std::string_view text, std::uint16_t colour);
// Padded with blanks or cut to 79 characters, from column 1: the last cell is never written.
void writeRowOf79(int row, std::string_view text, std::uint16_t colour);
// Row 43, so written, whatever a longer text before it left there.
void writeResponseLine(std::string_view text, std::uint16_t colour);

}  // namespace zembrix
