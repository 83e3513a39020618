#include "display/scrlog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "doubles/fake_console.h"
#include "doubles/ui_screen_test.h"
#include "platform/common/settings.h"

namespace zembrix {
namespace {

using ::testing::IsEmpty;
using testing::FakeConsole;
using testing::ProgramExit;
using testing::ScreenTest;

const std::string blankLine(80, ' ');
const std::string detailRule = std::string(33, '-') + " Detail Log " + std::string(34, '-');

// A detail log line: eight characters of time, a space, the event.
std::string logLine(const char* time, const std::string& event) { return std::string(time) + " " + event; }

// The text must not be longer than 80 characters, since the unsigned subtraction would wrap.
std::string padded(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

class ScrlogTest : public ScreenTest {
 protected:
  // The characters the window shows on a row (column 80 is never written).
  static std::string shown(int row) { return textAt(row, 1, 79); }
  static std::string shownLine(const std::string& text) { return padded(text).substr(0, 79); }
};

TEST_F(ScrlogTest, NewWindowDrawsItsRuleAndBlankLinesInTheNormalColour) {
  // Puts a character on the rule row and on each of the six lines, so that finding them blank or
  // overwritten proves the constructor drew there.
  for (int row = 34; row <= 40; ++row) mark(row, 5, 'x', 1);
  scrlog log(6, 35);

  EXPECT_EQ(textAt(34, 1, 79), detailRule);
  for (int row = 35; row <= 40; ++row) {
    EXPECT_EQ(shown(row), blankLine.substr(0, 79)) << "row " << row;
    EXPECT_THAT(columnsNotIn(row, 1, 79, settings().normalColour), IsEmpty()) << "row " << row;
  }
  EXPECT_EQ(log.rowCount(), 6);
  EXPECT_EQ(log.firstRow(), 35);
}

struct BadSize {
  int rowCount;
  int firstRow;
  const char* message;
};

// A window needs 2 to 40 rows and a first row of at least 1, and the two added together may not
// pass 47: 40 + 7 is accepted in the next test, 40 + 8 and 6 + 42 are not.
TEST_F(ScrlogTest, BadSizesAreFatalOnCreationAndResize) {
  const BadSize cases[] = {
      {1, 10, "screenlog parms - bad maxrows"},
      {41, 1, "screenlog parms - bad maxrows"},
      {-5, 10, "screenlog parms - bad maxrows"},
      {2, 0, "screenlog parms - bad first row"},
      {40, 8, "screenlog parms - bad first row"},  // 48 rows reached
      {6, 42, "screenlog parms - bad first row"},
  };
  for (const BadSize& c : cases) {
    SCOPED_TRACE(std::to_string(c.rowCount) + " rows at " + std::to_string(c.firstRow));
    std::string expected = std::string("\r\n") + c.message + "!\r\nhit return...\r\n";
    {
      // Each attempt gets its own console, so the output compared holds a single message.
      FakeConsole console;
      try {
        scrlog log(c.rowCount, static_cast<std::uint16_t>(c.firstRow));
        ADD_FAILURE() << "created";
      } catch (const ProgramExit& exit) {
        EXPECT_EQ(exit.code, 1);
      }
      EXPECT_EQ(console.output(), expected);
    }
    {
      scrlog log(6, 35);
      FakeConsole console;
      try {
        log.resize(c.rowCount, static_cast<std::uint16_t>(c.firstRow));
        ADD_FAILURE() << "resized";
      } catch (const ProgramExit& exit) {
        EXPECT_EQ(exit.code, 1);
      }
      EXPECT_EQ(console.output(), expected);
      // A refused resize must leave the old size in force, so the sizes have to be checked before
      // anything is changed.
      EXPECT_EQ(log.rowCount(), 6);
      EXPECT_EQ(log.firstRow(), 35);
    }
  }
}

TEST_F(ScrlogTest, LargestWindowsThatFitAreAccepted) {
  scrlog tall(40, 7);  // 47 rows in all
  EXPECT_EQ(tall.rowCount(), 40);
  scrlog small(2, 1);
  EXPECT_EQ(small.firstRow(), 1);
}

struct AutosizeCase {
  int channels;
  int firstRow;
  int rowCount;
};

// The first row is channels + 7, with a negative count treated as 0, and the window runs down to
// row 40: 28 channels give first row 35 and 41 - 35 = 6 rows.
TEST_F(ScrlogTest, AutosizePlacesTheWindowBelowTheChannelTable) {
  const AutosizeCase cases[] = {
      {0, 7, 34},
      {28, 35, 6},
      {29, 36, 5},
      {-4, 7, 34},
      {10, 17, 24},
  };
  for (const AutosizeCase& c : cases) {
    SCOPED_TRACE(c.channels);
    screen().clear();
    // Starts at row 2, which none of the cases asks for, because autosize leaves a window alone
    // when its first row already matches.
    scrlog log(2, 2);
    log.autosize(c.channels);
    EXPECT_EQ(log.firstRow(), c.firstRow);
    EXPECT_EQ(log.rowCount(), c.rowCount);
    EXPECT_EQ(textAt(c.firstRow - 1, 1, 79), detailRule);
    EXPECT_EQ(log.firstRow() + log.rowCount() - 1, 40);
  }
}

TEST_F(ScrlogTest, AutosizeBeyondTwentyNineChannelsIsFatal) {
  // With 29 channels five rows are left, the fewest autosize accepts. 70000 does not fit in the
  // sixteen bits of a row number and must still give the same message as 30.
  for (int channels : {30, 40, 70000}) {
    SCOPED_TRACE(channels);
    scrlog log(6, 35);
    FakeConsole console;
    EXPECT_THROW(log.autosize(channels), ProgramExit);
    EXPECT_EQ(console.output(), "\r\nscrlog::autosize problem!\r\nhit return...\r\n");
  }
}

// The first row alone decides, so the window keeps 3 rows although 28 channels would otherwise
// give 6. The mark on the rule row shows that the rule was not drawn again.
TEST_F(ScrlogTest, AutosizeKeepsAWindowWhoseFirstRowIsAlreadyRight) {
  scrlog log(3, 35);
  ASSERT_TRUE(log.addLine(logLine("10:00:00", "kept")));
  mark(34, 1, '#');
  log.autosize(28);
  EXPECT_EQ(log.rowCount(), 3);
  EXPECT_EQ(log.firstRow(), 35);
  EXPECT_EQ(screen().cell(34, 1).character, '#');
}

// The first nine characters, time and space, are left out of the comparison. A refused line
// changes nothing: the older entry keeps its place and its time of 10:00:00.
TEST_F(ScrlogTest, RepeatOfAVisibleEventIsDroppedWhateverItsTime) {
  scrlog log(4, 20);
  EXPECT_TRUE(log.addLine(logLine("10:00:00", "radio #0123 Af-> #0045")));
  EXPECT_TRUE(log.addLine(logLine("10:00:01", "radio #0124 Af-> #0045")));
  EXPECT_FALSE(log.addLine(logLine("10:59:59", "radio #0123 Af-> #0045")));
  EXPECT_FALSE(log.addLine(logLine("99:99:99", "radio #0124 Af-> #0045")));

  EXPECT_EQ(log.line(0), padded(logLine("10:00:01", "radio #0124 Af-> #0045")));
  EXPECT_EQ(log.line(1), padded(logLine("10:00:00", "radio #0123 Af-> #0045")));
  // A difference after the time is a new event.
  EXPECT_TRUE(log.addLine(logLine("10:00:00", "radio #0123 Af-> #0046")));
}

TEST_F(ScrlogTest, EventReturnsOnceItHasScrolledOut) {
  scrlog log(3, 20);
  ASSERT_TRUE(log.addLine(logLine("10:00:00", "first")));
  ASSERT_TRUE(log.addLine(logLine("10:00:01", "second")));
  ASSERT_TRUE(log.addLine(logLine("10:00:02", "third")));
  EXPECT_FALSE(log.addLine(logLine("10:00:03", "first")));
  ASSERT_TRUE(log.addLine(logLine("10:00:04", "fourth")));  // "first" falls out

  EXPECT_TRUE(log.addLine(logLine("10:00:05", "first")));
  EXPECT_EQ(log.line(0), padded(logLine("10:00:05", "first")));
  EXPECT_EQ(log.line(2), padded(logLine("10:00:02", "third")));
}

// An unused line is 80 spaces, so its event part equals that of a text with only a time; the blank
// event is a repeat until both lines are filled.
TEST_F(ScrlogTest, BlankEventIsDroppedWhileAnEmptyLineRemains) {
  scrlog log(2, 20);
  EXPECT_FALSE(log.addLine("10:00:00"));
  EXPECT_FALSE(log.addLine("10:00:00 "));
  ASSERT_TRUE(log.addLine(logLine("10:00:01", "one")));
  EXPECT_FALSE(log.addLine("10:00:02"));
  ASSERT_TRUE(log.addLine(logLine("10:00:03", "two")));
  // Both lines now hold events: a blank one is new.
  EXPECT_TRUE(log.addLine("10:00:04"));
  EXPECT_EQ(log.line(0), padded("10:00:04"));
}

// The cut comes before the comparison, so characters after the 80th cannot make an event new.
TEST_F(ScrlogTest, LongTextIsCutToEightyCharacters) {
  scrlog log(2, 20);
  std::string text = logLine("10:00:00", std::string(100, 'e'));
  ASSERT_TRUE(log.addLine(text));
  EXPECT_EQ(log.line(0), text.substr(0, 80));
  // The same first 80 characters with another tail is a repeat.
  EXPECT_FALSE(log.addLine(text.substr(0, 80) + "other"));
}

TEST_F(ScrlogTest, BothScrollOrdersDrawTheSameStoredLines) {
  bool newestAtBottom = false;
  // The order is asked for through the callback, so changing the flag takes effect at the next
  // redraw. The flag is held by reference and must outlive the log.
  scrlog log(4, 20, [&] { return newestAtBottom; });
  const std::vector<std::string> events = {logLine("01:00:00", "oldest"), logLine("02:00:00", "middle"),
                                           logLine("03:00:00", "newest")};
  for (const std::string& e : events) ASSERT_TRUE(log.addLine(e));

  // Newest at the top, moving down.
  EXPECT_EQ(shown(20), shownLine(events[2]));
  EXPECT_EQ(shown(21), shownLine(events[1]));
  EXPECT_EQ(shown(22), shownLine(events[0]));
  EXPECT_EQ(shown(23), blankLine.substr(0, 79));

  newestAtBottom = true;
  log.redraw();
  EXPECT_EQ(shown(20), blankLine.substr(0, 79));
  EXPECT_EQ(shown(21), shownLine(events[0]));
  EXPECT_EQ(shown(22), shownLine(events[1]));
  EXPECT_EQ(shown(23), shownLine(events[2]));
  EXPECT_EQ(log.line(0), padded(events[2]));
  EXPECT_EQ(log.line(2), padded(events[0]));

  // A new line enters at the bottom and the others move up.
  ASSERT_TRUE(log.addLine(logLine("04:00:00", "latest")));
  EXPECT_EQ(shown(20), shownLine(events[0]));
  EXPECT_EQ(shown(23), shownLine(logLine("04:00:00", "latest")));

  newestAtBottom = false;
  log.redraw();
  EXPECT_EQ(shown(20), shownLine(logLine("04:00:00", "latest")));
  EXPECT_EQ(shown(23), shownLine(events[0]));
}

TEST_F(ScrlogTest, LinesAreDrawnInTheNormalColourUpToColumn79) {
  settings().normalColour = 11;
  scrlog log(2, 20);
  // This mark must survive with its attribute, which shows that the 80th character of a line is
  // not drawn.
  mark(20, 80, '|', 4);
  ASSERT_TRUE(log.addLine(std::string(80, 'z')));
  EXPECT_EQ(textAt(20, 1, 80), std::string(79, 'z') + "|");
  EXPECT_THAT(columnsNotIn(20, 1, 79, 11), IsEmpty());
  EXPECT_EQ(screen().cell(20, 80).attribute, 4);
}

TEST_F(ScrlogTest, MovingDownOneRowForANewChannelCleansTheOldRows) {
  scrlog log(6, 35);
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(log.addLine(logLine("10:00:00", "event " + std::to_string(i))));

  // The window moves from row 35 to 36 and loses a row. Its old rule row 34 has to be blanked,
  // while the old first row 35 is covered by the new rule.
  log.resize(5, 36);

  EXPECT_EQ(screen().rowText(34), blankLine);
  EXPECT_EQ(textAt(35, 1, 79), detailRule);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(shown(36 + i), shownLine(logLine("10:00:00", "event " + std::to_string(5 - i)))) << i;
  }
  // The oldest line fell off the shrinking window.
  EXPECT_TRUE(log.addLine(logLine("10:00:09", "event 0")));
}

TEST_F(ScrlogTest, GrowingAddsEmptyLinesAtTheOldEndOfTheHistory) {
  scrlog log(2, 30);
  ASSERT_TRUE(log.addLine(logLine("10:00:00", "a")));
  ASSERT_TRUE(log.addLine(logLine("10:00:01", "b")));

  log.resize(4, 20);

  EXPECT_EQ(log.line(0), padded(logLine("10:00:01", "b")));
  EXPECT_EQ(log.line(1), padded(logLine("10:00:00", "a")));
  EXPECT_EQ(log.line(2), blankLine);
  EXPECT_EQ(log.line(3), blankLine);
  EXPECT_EQ(shown(20), shownLine(logLine("10:00:01", "b")));
  EXPECT_EQ(shown(23), blankLine.substr(0, 79));
  EXPECT_EQ(textAt(19, 1, 79), detailRule);
  // The old rule row and first row are cleaned; the rest is the owner's to repaint.
  EXPECT_EQ(screen().rowText(29), blankLine);
  EXPECT_EQ(screen().rowText(30), blankLine);
  EXPECT_EQ(shown(31), shownLine(logLine("10:00:00", "a")));
  // The new empty lines count as shown blanks.
  EXPECT_FALSE(log.addLine("10:00:02"));
}

TEST_F(ScrlogTest, DestructionBlanksTheRuleRowAndTheFirstRow) {
  {
    // The inner scope ends the window's life before the screen is read. Row 31 lies outside the
    // two blanked rows and keeps its text.
    scrlog log(3, 30);
    ASSERT_TRUE(log.addLine(logLine("10:00:00", "first row")));
    ASSERT_TRUE(log.addLine(logLine("10:00:01", "top row")));
  }
  EXPECT_EQ(screen().rowText(29), blankLine);
  EXPECT_EQ(screen().rowText(30), blankLine);
  EXPECT_EQ(shown(31), shownLine(logLine("10:00:00", "first row")));
}

}  // namespace
}  // namespace zembrix
