// Tests that draw on the in-memory screen: program-wide state back to its
// defaults, a clear screen, no notice left from another test, and readers for
// spans of a row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "doubles/ids_state.h"
#include "platform/common/notices.h"
#include "platform/pc/text_screen.h"

namespace zembrix::testing {

class ScreenTest : public IdsStateTest {
 protected:
  static constexpr std::uint8_t untouchedColour = 7;

  void SetUp() override {
    IdsStateTest::SetUp();
    screen().setTextColour(untouchedColour);
    screen().clear();
    takeNotices();
  }
  void TearDown() override {
    takeNotices();
    screen().setTextColour(untouchedColour);
    screen().clear();
    IdsStateTest::TearDown();
  }

  // `count` characters of the row from column `first`.
  static std::string textAt(int row, int first, int count) {
    return screen().rowText(row).substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(count));
  }

  // The columns of the span whose colour is not `colour`: empty when all are.
  static std::vector<int> columnsNotIn(int row, int first, int count, std::uint16_t colour) {
    std::vector<int> differing;
    for (int column = first; column < first + count; ++column) {
      if (screen().cell(row, column).attribute != colour) differing.push_back(column);
    }
    return differing;
  }

  // Puts a character where a test wants to see that a drawing leaves it alone.
  static void mark(int row, int column, char c, std::uint8_t colour = untouchedColour) {
    screen().setTextPosition(row, column);
    screen().setTextColour(colour);
    screen().writeText(std::string(1, c));
  }
};

}  // namespace zembrix::testing
