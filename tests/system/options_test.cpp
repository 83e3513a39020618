#include "system/options.h"

#include <gtest/gtest.h>

#include "doubles/ui_screen_test.h"
#include "platform/common/settings.h"

namespace zembrix {
namespace {

using testing::ScreenTest;

class OptionLettersTest : public ScreenTest {};

struct ToggleCase {
  bool seekNew;
  bool verbose;
  bool delay;
  bool frameIndicator;
  const char* letters;
};

TEST_F(OptionLettersTest, LettersNameEachToggleAndSetItBack) {
  const ToggleCase cases[] = {
      {false, true, true, false, "nVDf"},
      {true, false, false, true, "NvdF"},
      {true, true, true, true, "NVDF"},
      {false, false, false, false, "nvdf"},
  };
  for (const ToggleCase& c : cases) {
    SCOPED_TRACE(c.letters);
    Settings& s = settings();
    s.seekNew = c.seekNew;
    s.verbose = c.verbose;
    s.hangTime = c.delay ? 132 : 0;
    s.frameIndicator = c.frameIndicator;
    EXPECT_EQ(optionLetters(), c.letters);

    s.reset();
    s.setBitRate(4800);
    s.seekNew = !c.seekNew;
    s.verbose = !c.verbose;
    s.hangTime = c.delay ? 0 : 5;
    s.frameIndicator = !c.frameIndicator;
    applyOptionLetters(c.letters);
    EXPECT_EQ(optionLetters(), c.letters);
    if (c.delay) {
      EXPECT_EQ(s.hangTime, 2 * 33) << "the delay is two seconds of messages at the bit rate";
    }
  }
}

}  // namespace
}  // namespace zembrix
