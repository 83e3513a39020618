// Drawing on the two bottom rows that the menus and prompts own: the menu line
// (row 42) and the response line (row 43), and the cursor of an entry field.
#pragma once

#include <cstdint>
#include <string_view>

#include "display/screen_text.h"

namespace zembrix {

// The text cursor of an entry field: a full block.
inline constexpr std::uint16_t entryCursor = 0x0007;

// Padded with blanks or cut to 79 characters, from column 1.
void writeMenuLine(std::string_view text, std::uint16_t colour);
// 79 blanks in the quiet colour: the last cell of the bottom row is never written.
void clearResponseRow();
void showCursorAt(int row, int column);

}  // namespace zembrix
