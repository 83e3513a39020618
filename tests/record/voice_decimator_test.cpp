// The decimation to a recording's rate: the voice band passes, what would
// fold into it is gone, and blocks of any length give what one block gives.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "doubles/recorded_audio.h"
#include "record/voice_decimator.h"

namespace zembrix {
namespace {

using testing::heardAtHz;
using testing::powerAt;

std::vector<double> decimated(int outputRateHz, const std::vector<std::int16_t>& in) {
  VoiceDecimator decimator(testing::voiceRateHz, outputRateHz);
  std::vector<std::int16_t> out;
  decimator.apply(in, out);
  return {out.begin(), out.end()};
}

TEST(VoiceDecimatorTest, TheVoiceBandPassesAndTonesThatWouldFoldIntoItAreSixtyDecibelsDown) {
  struct Case {
    double hz;
    double leastDb;  // below the input's power; negative: at most this much lost
  };
  const Case cases[] = {{300, -0.2}, {1000, -0.2}, {2900, -0.5},  {4100, 55}, {4800, 55},
                        {6000, 55},  {9000, 55},   {15000, 55},   {23000, 55}};
  const double amplitude = 10000;
  const double inputPower = amplitude * amplitude / 4;  // Goertzel's measure of a sine, here
  for (int rateHz : {8000, 16000}) {
    for (const Case& c : cases) {
      if (c.hz > 4000 && heardAtHz(c.hz, rateHz) > 4000) continue;  // folds above the voice: no matter
      SCOPED_TRACE(std::to_string(rateHz) + " Hz, a tone at " + std::to_string(c.hz));
      std::vector<double> out = decimated(rateHz, testing::tone(c.hz, 48000, 0, amplitude));
      ASSERT_EQ(out.size(), static_cast<std::size_t>(rateHz));
      double downDb = 10 * std::log10(inputPower / powerAt(out, heardAtHz(c.hz, rateHz), rateHz));
      if (c.leastDb < 0) {
        EXPECT_LT(downDb, -c.leastDb);
      } else {
        EXPECT_GT(downDb, c.leastDb);
      }
    }
  }
}

TEST(VoiceDecimatorTest, BlocksOfAnyLengthGiveTheSamplesOfOneBlockAndAt48kHzTheFeedItself) {
  std::mt19937 random(5);
  std::uniform_int_distribution<int> sample(-20000, 20000);
  std::vector<std::int16_t> in(9601);
  for (std::int16_t& s : in) s = static_cast<std::int16_t>(sample(random));
  for (int rateHz : {8000, 16000, 48000}) {
    SCOPED_TRACE(rateHz);
    VoiceDecimator whole(testing::voiceRateHz, rateHz);
    std::vector<std::int16_t> once;
    whole.apply(in, once);
    EXPECT_EQ(once.size(), in.size() / static_cast<std::size_t>(testing::voiceRateHz / rateHz));
    if (rateHz == testing::voiceRateHz) {
      EXPECT_EQ(once, in);
    }
    VoiceDecimator pieces(testing::voiceRateHz, rateHz);
    std::vector<std::int16_t> inPieces;
    const std::size_t lengths[] = {1, 5, 7, 960, 13, 2, 1001};
    for (std::size_t at = 0, i = 0; at < in.size(); ++i) {
      std::size_t length = std::min(lengths[i % std::size(lengths)], in.size() - at);
      pieces.apply(std::span(in).subspan(at, length), inPieces);
      at += length;
    }
    EXPECT_EQ(inPieces, once);
  }
}

}  // namespace
}  // namespace zembrix
