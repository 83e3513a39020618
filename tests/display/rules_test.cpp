/*
 * Checks the rule line that spans columns 1 to 79 with its title centred between dashes, and the
 * blanking of a whole row. The tests draw and then read characters and colours back from the
 * screen; column 80 lies outside the rule but belongs to a blanked row.
 */
#include "display/rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "doubles/ui_screen_test.h"
#include "platform/common/settings.h"

namespace zembrix {
namespace {

using ::testing::IsEmpty;
using testing::ScreenTest;

class TitledRuleTest : public ScreenTest {};

struct RuleCase {
  std::string title;
  int leftDashes;
  int rightDashes;
};

// An odd number of spare columns puts the extra dash on the right: a title of 12 characters leaves
// 79 - 12 = 67, split into 33 and 34.
TEST_F(TitledRuleTest, CentresTheTitleInSeventyNineColumns) {
  const RuleCase cases[] = {
      {" Detail Log ", 33, 34},
      {" Command / Response Area ", 27, 27},
      {std::string(78, 'x'), 0, 1},
      {std::string(77, 'x'), 1, 1},
      {"", 39, 40},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.title);
    screen().clear();
    drawTitledRule(20, c.title);
    std::string expected = std::string(c.leftDashes, '-') + c.title + std::string(c.rightDashes, '-');
    ASSERT_EQ(expected.size(), 79u);
    EXPECT_EQ(textAt(20, 1, 79), expected);
    EXPECT_EQ(screen().cell(20, 80).character, ' ');
    EXPECT_THAT(columnsNotIn(20, 1, 79, settings().quietColour), IsEmpty());
  }
}

// At 79 characters no column is left for a dash, and the space expected in column 80 shows the
// cut.
TEST_F(TitledRuleTest, LongTitleIsWrittenAloneAndCut) {
  std::string exact(79, 'a');
  drawTitledRule(12, exact);
  EXPECT_EQ(textAt(12, 1, 80), exact + " ");

  std::string longer = std::string(79, 'b') + "tail";
  drawTitledRule(13, longer);
  EXPECT_EQ(textAt(13, 1, 80), std::string(79, 'b') + " ");
}

TEST_F(TitledRuleTest, UsesTheQuietColourOfTheSettings) {
  settings().quietColour = 3;
  drawTitledRule(8, " x ");
  EXPECT_THAT(columnsNotIn(8, 1, 79, 3), IsEmpty());
}

// Row 0 must be ignored and not moved onto row 1, hence the mark there.
TEST_F(TitledRuleTest, RowAboveTheScreenIsNotDrawn) {
  mark(1, 1, 'S');
  drawTitledRule(0, " Detail Log ");
  blankRow(0);
  EXPECT_EQ(screen().cell(1, 1).character, 'S');
  EXPECT_EQ(screen().rowText(1).find('-'), std::string::npos);
}

TEST_F(TitledRuleTest, BlankRowWritesEightySpacesInTheCurrentColour) {
  drawTitledRule(30, " Detail Log ");
  // The rule does not reach column 80, so this mark shows that blankRow does.
  mark(30, 80, '#');
  screen().setTextColour(5);
  blankRow(30);
  EXPECT_EQ(screen().rowText(30), std::string(80, ' '));
  EXPECT_THAT(columnsNotIn(30, 1, 80, 5), IsEmpty());
  EXPECT_EQ(screen().textColour(), 5);
}

}  // namespace
}  // namespace zembrix
