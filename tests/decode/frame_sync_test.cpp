#include "decode/frame_sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace zembrix {
namespace {

constexpr std::uint64_t syncPattern = 0x555557125555;

std::vector<int> patternBits(std::uint64_t pattern) {
  std::vector<int> bits;
  for (int i = 47; i >= 0; --i) bits.push_back(static_cast<int>((pattern >> i) & 1));
  return bits;
}

// Feeds bits and records the bit numbers (counted from 1) at which each event happened.
struct Feeder {
  FrameTracker tracker;
  int bitNumber = 0;
  std::vector<int> accepted;
  std::vector<int> flips;

  void feed(const std::vector<int>& bits) {
    for (int bit : bits) {
      ++bitNumber;
      switch (tracker.processBit(bit)) {
        case SyncEvent::frameAccepted:
          accepted.push_back(bitNumber);
          break;
        case SyncEvent::polarityFlip:
          flips.push_back(bitNumber);
          break;
        case SyncEvent::none:
          break;
      }
    }
  }
  void feedZeros(int count) { feed(std::vector<int>(count, 0)); }
  void feedSync() { feed(patternBits(syncPattern)); }
  void feedInvertedSync() { feed(patternBits(~syncPattern & 0xFFFFFFFFFFFF)); }
};

struct ErrorCase {
  std::uint64_t flippedBits;  // bit 47 is the oldest bit of the window
  bool isSync;
};

class SyncErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(SyncErrorTest, FewerThanFiveErrorsInTheComparedBitsMakeASync) {
  Feeder feeder;
  feeder.feedZeros(100);
  feeder.feed(patternBits(syncPattern ^ GetParam().flippedBits));
  EXPECT_EQ(feeder.accepted.size(), GetParam().isSync ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, SyncErrorTest,
    ::testing::Values(ErrorCase{0, true}, ErrorCase{0x000000000F00, true},    // four errors
                      ErrorCase{0x100000000007, true},                        // four, spread out
                      ErrorCase{0x00000001F000, false},                       // five
                      ErrorCase{0x100010001001, true}, ErrorCase{0x100010011001, false},
                      ErrorCase{0xE0000000000F, true},    // the three oldest bits are not compared
                      ErrorCase{0xF0000000000F, false}));  // bit 44 is

TEST(FrameTrackerTest, FirstSyncAfterStartIsAcceptedAtOnce) {
  Feeder feeder;
  EXPECT_FALSE(feeder.tracker.inSync());
  feeder.feedSync();
  EXPECT_EQ(feeder.accepted, std::vector<int>{48});
  EXPECT_TRUE(feeder.tracker.inSync());
  EXPECT_EQ(feeder.tracker.acceptedFrame().count, 48);
  EXPECT_EQ(feeder.tracker.frameBits().count, 0);
}

class FrameSpacingTest : public ::testing::TestWithParam<int> {};

// The sync's last bit arrives as the given bit after the accepted frame.
TEST_P(FrameSpacingTest, NextFrameNeedsTwoHundredEightyEightBits) {
  const int spacing = GetParam();
  Feeder feeder;
  feeder.feedSync();
  feeder.feedZeros(spacing - 48);
  feeder.feedSync();
  if (spacing >= 288) {
    EXPECT_EQ(feeder.accepted, (std::vector<int>{48, 48 + spacing}));
    EXPECT_EQ(feeder.tracker.acceptedFrame().count, spacing);
  } else {
    EXPECT_EQ(feeder.accepted, std::vector<int>{48});
  }
}

INSTANTIATE_TEST_SUITE_P(Spacings, FrameSpacingTest, ::testing::Values(100, 287, 288, 289, 500));

struct DueSyncCase {
  int spacing;  // bits from the accepted sync's last bit to this one's
  std::uint64_t flippedBits;
  bool accepted;
};

class DueSyncTest : public ::testing::TestWithParam<DueSyncCase> {};

// Where the next sync is due, exactly a frame after an accepted one, seven
// wrong bits still make it; anywhere else the usual four at most.
TEST_P(DueSyncTest, SyncDueAFrameAfterTheLastOneMayHaveMoreErrors) {
  const DueSyncCase& c = GetParam();
  Feeder feeder;
  feeder.feedSync();
  feeder.feedZeros(c.spacing - 48);
  feeder.feed(patternBits(syncPattern ^ c.flippedBits));
  EXPECT_EQ(feeder.accepted.size(), c.accepted ? 2u : 1u);
  EXPECT_EQ(feeder.tracker.inSync(), c.accepted);
}

constexpr std::uint64_t fiveErrors = 0x000010842100;
constexpr std::uint64_t sevenErrors = 0x000410842101;
constexpr std::uint64_t eightErrors = 0x080410842101;

INSTANTIATE_TEST_SUITE_P(
    Spacings, DueSyncTest,
    ::testing::Values(DueSyncCase{288, fiveErrors, true}, DueSyncCase{288, sevenErrors, true},
                      DueSyncCase{288, eightErrors, false}, DueSyncCase{289, fiveErrors, false},
                      DueSyncCase{300, fiveErrors, false}, DueSyncCase{576, fiveErrors, false}));

TEST(FrameTrackerTest, DueSyncLeavesNoRoomForASlippedOne) {
  // A sync two bits late: where it was due the window holds it two bits short,
  // eight compared bits away from the sync. Were that accepted, the real one
  // would come too soon after it and be lost.
  Feeder feeder;
  feeder.feedSync();
  feeder.feedZeros(288 + 2 - 48);
  feeder.feedSync();
  EXPECT_EQ(feeder.accepted, (std::vector<int>{48, 48 + 288 + 2}));
}

TEST(FrameTrackerTest, FrameHoldsTheBitsAfterThePreviousSync) {
  Feeder feeder;
  feeder.feedSync();
  std::vector<int> body(240);
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = (i * 7 / 3) % 2;
  feeder.feed(body);
  feeder.feedSync();
  ASSERT_EQ(feeder.accepted.size(), 2u);
  const FrameBits& frame = feeder.tracker.acceptedFrame();
  ASSERT_EQ(frame.count, 288);
  for (int i = 0; i < 240; ++i) EXPECT_EQ(frame.bits[i], body[i]) << "position " << i;
  const std::vector<int> sync = patternBits(syncPattern);
  for (int i = 0; i < 48; ++i) EXPECT_EQ(frame.bits[240 + i], sync[i]) << "position " << 240 + i;
}

TEST(FrameTrackerTest, BitsAfterTheSixHundredthAreDropped) {
  Feeder feeder;
  feeder.feedSync();
  std::vector<int> bits(1000);
  for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = i < 600 ? (i / 3) % 2 : 1;
  feeder.feed(bits);
  EXPECT_EQ(feeder.tracker.frameBits().count, 600);
  feeder.feedSync();
  ASSERT_EQ(feeder.accepted.size(), 2u);
  const FrameBits& frame = feeder.tracker.acceptedFrame();
  ASSERT_EQ(frame.count, 600);
  for (int i = 0; i < 600; ++i) ASSERT_EQ(frame.bits[i], bits[i]) << "position " << i;
}

TEST(FrameTrackerTest, SyncStateDropsOnTheFirstNonSyncBitAfterAFrameLength) {
  Feeder feeder;
  feeder.feedSync();
  feeder.feedZeros(287);
  EXPECT_TRUE(feeder.tracker.inSync());
  feeder.feedZeros(1);
  EXPECT_FALSE(feeder.tracker.inSync());
  feeder.feedSync();
  EXPECT_TRUE(feeder.tracker.inSync());
}

TEST(FrameTrackerTest, ThirteenthInvertedSyncFlipsThePolarity) {
  Feeder feeder;
  for (int i = 0; i < 12; ++i) {
    feeder.feedInvertedSync();
    feeder.feedZeros(100);
  }
  EXPECT_TRUE(feeder.flips.empty());
  EXPECT_EQ(feeder.tracker.invertedSyncs(), 12);
  feeder.feedInvertedSync();
  EXPECT_EQ(feeder.flips, std::vector<int>{13 * 148 - 100});
  EXPECT_EQ(feeder.tracker.invertedSyncs(), 0);
  EXPECT_TRUE(feeder.accepted.empty());
}

TEST(FrameTrackerTest, AcceptedFrameRestartsTheInvertedCount) {
  Feeder feeder;
  for (int i = 0; i < 12; ++i) {
    feeder.feedInvertedSync();
    feeder.feedZeros(100);
  }
  feeder.feedSync();
  ASSERT_EQ(feeder.accepted.size(), 1u);
  for (int i = 0; i < 12; ++i) {
    feeder.feedZeros(100);
    feeder.feedInvertedSync();
  }
  EXPECT_TRUE(feeder.flips.empty());
  feeder.feedZeros(100);
  feeder.feedInvertedSync();
  EXPECT_EQ(feeder.flips.size(), 1u);
}

TEST(FrameTrackerTest, IgnoredSyncDoesNotRestartTheInvertedCount) {
  Feeder feeder;
  feeder.feedSync();
  auto invertedAfterGap = [&feeder](int count) {
    for (int i = 0; i < count; ++i) {
      feeder.feedZeros(10);
      feeder.feedInvertedSync();
    }
  };
  invertedAfterGap(2);
  feeder.feedZeros(10);
  feeder.feedSync();  // within a frame length of the accepted one
  ASSERT_EQ(feeder.accepted.size(), 1u);
  invertedAfterGap(10);
  EXPECT_TRUE(feeder.flips.empty());
  invertedAfterGap(1);
  EXPECT_EQ(feeder.flips.size(), 1u);
  EXPECT_EQ(feeder.accepted.size(), 1u);
}

// A run of bits taken at once must give the events, at the same bits, and the
// frames that the same bits one at a time give: random data with syncs every
// 288 bits, some with errors, some inverted.
TEST(FrameTrackerTest, RunsGiveTheEventsAndFramesOfSingleBits) {
  std::mt19937 random(11);
  std::vector<int> bits;
  for (int frame = 0; frame < 400; ++frame) {
    std::uint64_t sync = frame % 9 == 4 ? ~syncPattern & 0xFFFFFFFFFFFF : syncPattern;
    for (int error = 0; error < frame % 8; ++error) sync ^= std::uint64_t{1} << (random() % 48);
    for (int bit : patternBits(sync)) bits.push_back(bit);
    for (int bit = 0; bit < 240; ++bit) bits.push_back(static_cast<int>(random() % 2));
  }
  FrameTracker single;
  FrameTracker runs;
  std::size_t runStart = 0;
  int events = 0;
  while (runStart < bits.size()) {
    std::size_t runEnd = runStart + 1;
    while (runEnd < bits.size() && bits[runEnd] == bits[runStart]) ++runEnd;
    int done = 0;
    while (done < static_cast<int>(runEnd - runStart)) {
      int taken = 0;
      const SyncEvent event = runs.processRun(bits[runStart], static_cast<int>(runEnd - runStart) - done, taken);
      ASSERT_GT(taken, 0);
      for (int i = 0; i < taken; ++i) {
        const SyncEvent expected = single.processBit(bits[runStart]);
        ASSERT_EQ(i + 1 < taken ? SyncEvent::none : event, expected) << "bit " << runStart + done + i;
      }
      if (event != SyncEvent::none) {
        ++events;
        ASSERT_EQ(runs.acceptedFrame().count, single.acceptedFrame().count);
        ASSERT_TRUE(std::equal(runs.acceptedFrame().bits.begin(), runs.acceptedFrame().bits.end(),
                               single.acceptedFrame().bits.begin()));
      }
      done += taken;
    }
    ASSERT_EQ(runs.inSync(), single.inSync());
    runStart = runEnd;
  }
  EXPECT_GT(events, 300);
}

}  // namespace
}  // namespace zembrix
