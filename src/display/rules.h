// The screen's separators: titled rules between regions, and blank rows.
#pragma once

#include <string_view>

namespace zembrix {

// A rule of 79 columns from column 1 with the title centred, in the quiet colour.
// A title of 79 characters or more is written alone, cut to 79.
void drawTitledRule(int row, std::string_view title);

// 80 spaces from column 1, in whatever colour is set. Rows off the screen
// (such as the rule row above a window at row 1) are left alone.
void blankRow(int row);

}  // namespace zembrix
