/*
 * Checks both stages of the signal generator: words become frame bits, and bits become timed edge
 * samples. The frame tests cut the bit stream back into 40-bit messages and compare them with
 * constants, with the decoder side's bit helpers and with words from recordings. The edge tests
 * check the interval between level changes, the level flag beside it and the rounding of long
 * sequences.
 */
#include "synth/frame_synth.h"

#include <gtest/gtest.h>

#include <vector>

#include "decode/edacs_testdata.h"
#include "synth/edge_synth.h"

namespace zembrix {
namespace {

using testing::checkBitsOf;
using testing::dataBitsOf;
using testing::edacsTestdata;

// The first bit becomes the most significant; count must stay within 64.
std::uint64_t bitsAt(const BitVector& bits, int start, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 1) | bits[start + i];
  return value;
}

TEST(FrameSynthTest, FrameIsSyncThenEachMessageThriceWithTheMiddleCopyInverted) {
  const std::vector<SynthFrame> frames{{0xFD42101, 0xFC40000}, {0x1234567, 0x0ABCDEF}};
  const BitVector bits = synthFrameBits(frames, SiteKind::standard);
  ASSERT_EQ(bits.size(), 2u * 288u);
  for (int f = 0; f < 2; ++f) {
    const int start = f * 288;
    EXPECT_EQ(bitsAt(bits, start, 48), 0x555557125555u);
    const std::uint32_t words[2] = {frames[f].first, frames[f].second};
    for (int m = 0; m < 2; ++m) {
      // A message takes 3 * 40 = 120 bits after the 48-bit sync, so the second begins at bit 168
      // and the frame ends at 288.
      const int message = start + 48 + m * 120;
      const std::uint64_t copy1 = bitsAt(bits, message, 40);
      EXPECT_EQ(dataBitsOf(copy1), words[m]);
      // Complementing a 64-bit value also sets the 24 bits above the message, hence the mask.
      EXPECT_EQ(bitsAt(bits, message + 40, 40), ~copy1 & 0xFFFFFFFFFF);
      EXPECT_EQ(bitsAt(bits, message + 80, 40), copy1);
    }
  }
}

TEST(FrameSynthTest, EskSitesSendBitsTwentySevenAndTwentyFiveInverted) {
  // Flipping bits 27 and 25 is an XOR with 0x0A000000, which turns the leading F into 5.
  EXPECT_EQ(dataBitsOf(synthOnAirMessage(0xFD07133, SiteKind::esk)), 0x5D07133u);
  EXPECT_EQ(dataBitsOf(synthOnAirMessage(0xFD07133, SiteKind::standard)), 0xFD07133u);
  // The check bits cover what is sent.
  EXPECT_EQ(synthOnAirMessage(0xFD07133, SiteKind::esk), synthOnAirMessage(0x5D07133, SiteKind::standard));
}

TEST(FrameSynthTest, CheckBitsOfSingleBitMessages) {
  EXPECT_EQ(synthCheckBits(0x8000000), 0x7D7);
  EXPECT_EQ(synthCheckBits(0x0000001), 0x539);
  EXPECT_EQ(synthCheckBits(0), 0);
}

// Real words from two standard sites: the generator must send the check bits
// they were sent with.
TEST(FrameSynthTest, CheckBitsMatchRealStandardWords) {
  for (const char* file : {"ledacs/derived/l_frames.txt", "dsd-neo/derived/edacs_frames.txt"}) {
    const auto path = edacsTestdata(file);
    ZEMBRIX_SKIP_WITHOUT(path);
    const std::vector<testing::FrameLine> frames = testing::readFrameList(path);
    ASSERT_GT(frames.size(), 60u) << file;
    int mismatching = 0;
    for (const testing::FrameLine& frame : frames) {
      for (std::uint64_t word : {frame.first, frame.second}) {
        if (synthOnAirMessage(dataBitsOf(word), SiteKind::standard) != word) ++mismatching;
      }
    }
    // One word in the first recording was received with a wrong bit.
    EXPECT_LE(mismatching, 1) << file;
  }
}

TEST(FrameSynthTest, CheckBitsMatchRealEskWords) {
  const auto path = edacsTestdata("ledacs-esk/understanding_frames.txt");
  ZEMBRIX_SKIP_WITHOUT(path);
  const std::vector<std::uint64_t> words = testing::readCopies(path, "1346");
  ASSERT_GE(words.size(), 20u);
  for (std::uint64_t onAir : words) {
    // The recorded word carries the ESK inversion; it is taken off first because synthOnAirMessage
    // puts it on again.
    const std::uint32_t word = dataBitsOf(onAir) ^ 0x0A000000;
    EXPECT_EQ(synthOnAirMessage(word, SiteKind::esk), onAir) << std::hex << onAir;
  }
  for (std::uint64_t inverted : testing::readCopies(path, "25")) {
    // These copies were sent inverted, so they are complemented first. The ESK inversion stays in
    // place, since the check bits are calculated over the word as sent.
    const std::uint64_t onAir = ~inverted & 0xFFFFFFFFFF;
    EXPECT_EQ(synthCheckBits(dataBitsOf(onAir)), checkBitsOf(onAir)) << std::hex << inverted;
  }
}

struct EdgeCase {
  int bitRate;
  bool inverted;
  BitVector bits;
  std::vector<std::uint16_t> samples;
};

class EdgeSynthTest : public ::testing::TestWithParam<EdgeCase> {};

// At 9600 bit/s a 1 bit is spent with the pin clear; a change is timed by the
// whole timer count latched at it: bit k ends at floor(k * 1193182 / rate).
TEST_P(EdgeSynthTest, OneSamplePerLevelChange) {
  const EdgeCase& c = GetParam();
  EXPECT_EQ(synthEdgeSamples(c.bits, {c.bitRate, 0.0, c.inverted}), c.samples);
}

// Counts are rounded down, not intervals: bits 4 to 6 last 745 - 372 = 373, though three bits
// alone would give 372. The top bit marks runs of 1 at 9600 bit/s and runs of 0 at 4800, and
// inversion swaps that.
INSTANTIATE_TEST_SUITE_P(
    Runs, EdgeSynthTest,
    ::testing::Values(
        // 2 bits end at count 248, 3 bits at 372, 6 bits at 745.
        EdgeCase{9600, false, {1, 1, 0, 1, 1, 1}, {0x8000 | 248, 124, 0x8000 | 373}},
        EdgeCase{9600, true, {1, 1, 0, 1, 1, 1}, {248, 0x8000 | 124, 373}},
        // 2 bits at 4800 end at count 497, 3 bits at 745.
        EdgeCase{4800, false, {1, 1, 0}, {497, 0x8000 | 248}}, EdgeCase{4800, true, {0}, {248}}));

TEST(EdgeSynthTest, LongIntervalsWrapAtThirtyTwoThousandSevenHundredSixtyEight) {
  const BitVector bits(300, 0);  // 300 bits: count 37286
  const std::vector<std::uint16_t> samples = synthEdgeSamples(bits, {});
  ASSERT_EQ(samples.size(), 1u);
  // The interval has only the low 15 bits of the sample, so 37286 leaves 4518.
  EXPECT_EQ(samples[0], 37286 - 32768);
}

TEST(EdgeSynthTest, ClockErrorScalesTheIntervals) {
  BitVector bits;
  for (int i = 0; i < 20000; ++i) bits.push_back(static_cast<std::uint8_t>(i % 2));
  for (double ppm : {-500.0, 0.0, 300.0}) {
    const std::vector<std::uint16_t> samples = synthEdgeSamples(bits, {9600, ppm, false});
    ASSERT_EQ(samples.size(), bits.size());
    double total = 0;
    for (std::uint16_t s : samples) total += s & 0x7FFF;
    // The sum of 20000 intervals may be off by one count in all, so rounding must not pile up. At
    // 300 ppm the total is about 745 counts below the 2485796 of an exact clock.
    EXPECT_NEAR(total, 20000 * synthTimerHz / (9600 * (1 + ppm * 1e-6)), 1.0) << ppm;
  }
}

}  // namespace
}  // namespace zembrix
