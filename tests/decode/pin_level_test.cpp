#include "decode/pin_level.h"

#include <gtest/gtest.h>

namespace zembrix {
namespace {

// The rule written out case by case: the level an edge sample stores is the
// level after the change, and the bit is that of the interval the change ends.
TEST(PinLevelTest, BitOfAnIntervalFromTheLevelItsEndChangesTo) {
  struct Case {
    int bitRate;
    bool inverted;
    bool levelAfterChange;
    bool bit;
  };
  const Case cases[] = {
      {9600, false, true, true},  {9600, false, false, false}, {4800, false, true, false}, {4800, false, false, true},
      {9600, true, true, false},  {9600, true, false, true},   {4800, true, true, true},   {4800, true, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bitFromPinLevel(c.levelAfterChange, c.bitRate, c.inverted), c.bit)
        << c.bitRate << " inverted " << c.inverted << " level " << c.levelAfterChange;
    // While the bit lasts the pin stands at the other level.
    EXPECT_EQ(pinLevelDuring(c.bit, c.bitRate, c.inverted), !c.levelAfterChange)
        << c.bitRate << " inverted " << c.inverted << " bit " << c.bit;
  }
}

}  // namespace
}  // namespace zembrix
