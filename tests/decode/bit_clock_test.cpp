#include "decode/bit_clock.h"

#include <gtest/gtest.h>

#include <random>

namespace zembrix {
namespace {

TEST(BitClockTest, BitPeriodFollowsTheTimerUnit) {
  EXPECT_NEAR(BitClock(9600).bitPeriod(), 124.185, 0.001);
  EXPECT_NEAR(BitClock(4800).bitPeriod(), 248.371, 0.001);
}

struct IntervalCase {
  int bitRate;
  std::uint32_t duration;
  int bits;
  double phaseAfter;
};

class BitClockIntervalTest : public ::testing::TestWithParam<IntervalCase> {};

// From a fresh clock: an interval spans as many bits as it covers bit periods,
// rounded at the half period; the rest carries.
TEST_P(BitClockIntervalTest, TurnsOneIntervalIntoBits) {
  const IntervalCase& c = GetParam();
  BitClock clock(c.bitRate);
  EXPECT_EQ(clock.advance(c.duration, false), c.bits);
  EXPECT_NEAR(clock.phase(), c.phaseAfter, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Examples, BitClockIntervalTest,
                         ::testing::Values(IntervalCase{9600, 322, 3, -50.55}, IntervalCase{9600, 50, 0, 50.0},
                                           IntervalCase{9600, 62, 0, 62.0}, IntervalCase{9600, 63, 1, -61.185},
                                           IntervalCase{9600, 124, 1, -0.185},
                                           IntervalCase{4800, 124, 0, 124.0},
                                           IntervalCase{4800, 500, 2, 3.258}));

TEST(BitClockTest, LeftoverCarriesIntoTheNextInterval) {
  BitClock clock(9600);
  EXPECT_EQ(clock.advance(50, false), 0);
  EXPECT_EQ(clock.advance(50, false), 1);  // 100 counts in all: past the half period
  EXPECT_NEAR(clock.phase(), 100 - 124.185, 0.01);
}

TEST(BitClockTest, PhaseOffsetFollowsOnlyRunsOfOnes) {
  BitClock clock(9600);
  clock.advance(322, false);
  EXPECT_EQ(clock.phaseOffset(), 0.0);

  BitClock ones(9600);
  ones.advance(322, true);
  EXPECT_NEAR(ones.phaseOffset(), -50.55 / 15.0, 0.01);
  // Also after an interval too short for a bit.
  const double before = ones.phaseOffset();
  ones.advance(50, true);
  EXPECT_NEAR(ones.phaseOffset(), before + (ones.phase() - before) / 15.0, 1e-9);
  EXPECT_GT(ones.phaseOffset(), before);
}

TEST(BitClockTest, OffsetMovesTheRoundingPoint) {
  BitClock clock(9600);
  clock.advance(322, true);  // phase about -50.6, offset about -3.4
  const double threshold = clock.phaseOffset() + clock.bitPeriod() / 2;
  const auto justShort = static_cast<std::uint32_t>(threshold - clock.phase());
  ASSERT_LT(threshold, clock.bitPeriod() / 2 - 1.0);
  EXPECT_EQ(clock.advance(justShort, false), 0);
  // One more count passes the shifted threshold, though not the plain half period.
  EXPECT_EQ(clock.advance(1, false), 1);
}

// The clock counts the bits of an interval without a branch on each; a bit at
// a time, subtracting a period each, must give the same bits and phases.
TEST(BitClockTest, CountsAsTheBitAtATimeLoopOverRandomIntervals) {
  for (int bitRate : {9600, 4800}) {
    BitClock clock(bitRate);
    double phase = 0;
    double offset = 0;
    std::mt19937 random(7);
    std::uniform_int_distribution<std::uint32_t> counts(0, 32767);
    std::bernoulli_distribution ones(0.5);
    for (int interval = 0; interval < 20000; ++interval) {
      // Mostly the lengths of data runs, now and then any length at all.
      const std::uint32_t duration = interval % 7 == 0 ? counts(random)
                                                       : static_cast<std::uint32_t>(clock.bitPeriod() * (1 + interval % 6) +
                                                                                    static_cast<int>(counts(random) % 41) - 20);
      const bool bitsAreOnes = ones(random);
      phase += duration;
      int expected = 0;
      while (phase >= offset + clock.bitPeriod() / 2) {
        ++expected;
        phase -= clock.bitPeriod();
      }
      if (bitsAreOnes) offset += (phase - offset) / 15.0;
      ASSERT_EQ(clock.advance(duration, bitsAreOnes), expected) << "interval " << interval;
      ASSERT_DOUBLE_EQ(clock.phase(), phase);
      ASSERT_NEAR(clock.phaseOffset(), offset, 1e-9);
    }
  }
}

}  // namespace
}  // namespace zembrix
