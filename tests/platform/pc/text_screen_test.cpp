#include "platform/pc/text_screen.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>

namespace zembrix {
namespace {

// The grid's writing rules one character at a time, as plainly as they read:
// "\r" to column 1, "\n" one row down, text cut at the row's end without wrap.
struct ReferenceScreen {
  std::array<std::array<ScreenCell, TextScreen::columns>, TextScreen::maxRows> cells{};
  int rows = 43;
  bool wrap = true;
  int row = 1;
  int column = 1;
  std::uint8_t colour = 7;

  void write(const std::string& text) {
    for (char c : text) {
      if (c == '\r') {
        column = 1;
      } else if (c == '\n') {
        row = std::min(row + 1, rows);
      } else {
        if (column > TextScreen::columns) {
          if (!wrap) continue;
          column = 1;
          row = std::min(row + 1, rows);
        }
        cells[row - 1][column - 1] = ScreenCell{c, colour};
        ++column;
      }
    }
  }
};

TEST(TextScreenTest, WritingMatchesTheOneCharacterRulesOnSeededRandomTexts) {
  std::mt19937 random(3);
  auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const std::string alphabet = "abcdefgh   \r\n";
  for (int trial = 0; trial < 3000; ++trial) {
    TextScreen screen;
    ReferenceScreen reference;
    reference.rows = screen.setVideoMode(below(2) ? 43 : 30);
    reference.wrap = below(2) == 0;
    screen.setWrap(reference.wrap);
    for (auto& line : reference.cells) line.fill(ScreenCell{' ', 7});
    screen.clear();
    for (int write = 0; write < 4; ++write) {
      const int row = 1 + below(TextScreen::maxRows);
      const int column = 1 + below(TextScreen::columns + 1);
      const auto colour = static_cast<std::uint8_t>(below(32));
      std::string text;
      for (int length = below(200); length > 0; --length) text += alphabet[static_cast<std::size_t>(below(13))];
      screen.setTextPosition(row, column);
      screen.setTextColour(colour);
      screen.writeText(text);
      reference.row = row;
      reference.column = column;
      reference.colour = colour;
      reference.write(text);
      ASSERT_EQ(screen.row(), reference.row) << "trial " << trial;
      ASSERT_EQ(screen.column(), reference.column) << "trial " << trial;
    }
    for (int row = 1; row <= TextScreen::maxRows; ++row) {
      for (int column = 1; column <= TextScreen::columns; ++column) {
        ASSERT_EQ(screen.cell(row, column), reference.cells[row - 1][column - 1])
            << "trial " << trial << ", row " << row << ", column " << column;
      }
    }
  }
}

}  // namespace
}  // namespace zembrix
