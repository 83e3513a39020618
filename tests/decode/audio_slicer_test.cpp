#include "decode/audio_slicer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "doubles/audio_signal.h"

namespace zembrix {
namespace {

using testing::AudioSignalOptions;
using testing::framedBits;
using testing::nrzAudio;

struct Crossing {
  double timeSeconds;
  bool pinSet;
};

struct Sliced {
  std::vector<Crossing> crossings;
  std::size_t beforeFinish = 0;  // crossings handed over before finish()
  AudioPolarity polarity = AudioPolarity::unknown;
};

Sliced slice(const std::vector<float>& audio, const AudioSignalOptions& options) {
  Sliced result;
  AudioSlicer slicer(options.sampleRateHz, options.bitRate,
                     [&](double t, bool pin) { result.crossings.push_back({t, pin}); });
  // Awkward block sizes: nothing may depend on where a block ends.
  std::size_t at = 0;
  for (std::size_t block = 1; at < audio.size(); block = block * 3 % 1000 + 7) {
    std::size_t count = std::min(block, audio.size() - at);
    slicer.process(std::span<const float>(audio.data() + at, count));
    at += count;
  }
  result.beforeFinish = result.crossings.size();
  result.polarity = slicer.polarity();
  slicer.finish();
  return result;
}

// The bits a bit clock reads from the crossings: each interval holds as many
// bits as it spans bit times, of the value the pin's new level stands for.
std::vector<int> bitsFromCrossings(const std::vector<Crossing>& crossings, int bitRate) {
  std::vector<int> bits;
  for (std::size_t i = 1; i < crossings.size(); ++i) {
    long count = std::lround((crossings[i].timeSeconds - crossings[i - 1].timeSeconds) * bitRate);
    int value = (crossings[i].pinSet ? 1 : 0) ^ (bitRate == 4800 ? 1 : 0);
    bits.insert(bits.end(), static_cast<std::size_t>(count), value);
  }
  return bits;
}

std::vector<double> transitionTimes(const std::vector<int>& bits, const AudioSignalOptions& options) {
  std::vector<double> times;
  for (std::size_t k = 1; k < bits.size(); ++k) {
    bool inversionStarts = options.inverted && options.invertFromBit == k && k > 0;
    if ((bits[k] != bits[k - 1]) != inversionStarts) times.push_back(testing::bitStartSeconds(k, options));
  }
  return times;
}

TEST(InterpolatingFilterTest, MatchesZeroStuffingAndPlainConvolution) {
  struct Case {
    int factor;
    int tapsPerPhase;
  };
  const Case cases[] = {{1, 5}, {2, 16}, {3, 7}, {7, 16}, {13, 4}};
  std::mt19937 random(20240521);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  for (const Case& c : cases) {
    std::vector<float> prototype(static_cast<std::size_t>(c.factor * c.tapsPerPhase));
    for (float& tap : prototype) tap = value(random);
    std::vector<float> input(257);
    for (float& sample : input) sample = value(random);

    InterpolatingFilter filter(prototype, c.factor);
    std::vector<float> fast;
    std::vector<float> outputs(static_cast<std::size_t>(c.factor));
    for (float sample : input) {
      filter.push(sample, outputs.data());
      fast.insert(fast.end(), outputs.begin(), outputs.end());
    }

    std::vector<float> stuffed(input.size() * static_cast<std::size_t>(c.factor), 0.0f);
    for (std::size_t n = 0; n < input.size(); ++n) stuffed[n * c.factor] = input[n];
    for (std::size_t m = 0; m < stuffed.size(); ++m) {
      double slow = 0;
      for (std::size_t j = 0; j < prototype.size() && j <= m; ++j) slow += prototype[j] * stuffed[m - j];
      ASSERT_NEAR(fast[m], slow, 1e-4) << "factor " << c.factor << ", output " << m;
    }
  }
}

TEST(InterpolatingFilterTest, DesignedFilterKeepsTheDataBandAndRemovesWhatLiesAbove) {
  struct Case {
    double inputRateHz;
    int factor;
    double cutoffHz;
  };
  const Case cases[] = {{12500, 7, 5625}, {48000, 2, 6720}, {22050, 4, 6720}};
  for (const Case& c : cases) {
    InterpolatingFilter filter(designInterpolationFilter(16, c.factor, c.cutoffHz, c.inputRateHz), c.factor);
    auto response = [&](double toneHz) {
      InterpolatingFilter fresh = filter;
      std::vector<float> outputs(static_cast<std::size_t>(c.factor));
      double worstError = 0;
      double peak = 0;
      const int settle = 64;
      for (int n = 0; n < 2000; ++n) {
        fresh.push(static_cast<float>(std::sin(2 * M_PI * toneHz * n / c.inputRateHz)), outputs.data());
        for (int p = 0; p < c.factor; ++p) {
          double m = n * c.factor + p - fresh.delayOutputSamples();
          double ideal = std::sin(2 * M_PI * toneHz * m / (c.inputRateHz * c.factor));
          if (n < settle) continue;
          worstError = std::max(worstError, std::abs(outputs[p] - ideal));
          peak = std::max(peak, static_cast<double>(std::abs(outputs[p])));
        }
      }
      return std::pair{worstError, peak};
    };
    // In the band the upsampled tone is the tone itself, images and delay removed.
    EXPECT_LT(response(1000).first, 0.02) << c.inputRateHz;
    EXPECT_LT(response(0.5 * c.cutoffHz).first, 0.05) << c.inputRateHz;
    double above = std::min(0.49 * c.inputRateHz, 2.2 * c.cutoffHz);
    EXPECT_LT(response(above).second, 0.05) << c.inputRateHz;
  }
}

struct SignalCase {
  const char* name;
  double sampleRateHz;
  int bitRate;
  double amplitude;
  double dcOffset;
  bool inverted;
};

class SlicerSignalTest : public ::testing::TestWithParam<SignalCase> {};

// Crossings land on the bit boundaries, one per change of bit, and the pin's
// levels read back as the bits sent, including those before the first sync.
TEST_P(SlicerSignalTest, CrossingsSitOnTheBitBoundariesAndCarryTheBits) {
  const SignalCase& c = GetParam();
  AudioSignalOptions options;
  options.sampleRateHz = c.sampleRateHz;
  options.bitRate = c.bitRate;
  options.amplitude = c.amplitude;
  options.dcOffset = c.dcOffset;
  options.inverted = c.inverted;
  std::vector<int> bits = framedBits(8, 77, 300);
  Sliced sliced = slice(nrzAudio(bits, options), options);
  const std::vector<Crossing>& crossings = sliced.crossings;

  EXPECT_EQ(sliced.polarity, c.inverted ? AudioPolarity::lowIsOne : AudioPolarity::highIsOne);
  std::vector<double> truth = transitionTimes(bits, options);
  ASSERT_EQ(crossings.size(), truth.size());
  double bitSeconds = 1.0 / c.bitRate;
  double worst = 0;
  for (std::size_t i = 0; i < truth.size(); ++i)
    worst = std::max(worst, std::abs(crossings[i].timeSeconds - truth[i]) / bitSeconds);
  EXPECT_LT(worst, 0.03) << "worst crossing error in bits";

  std::vector<int> read = bitsFromCrossings(crossings, c.bitRate);
  long first = std::lround((truth.front() - options.leadSeconds) * c.bitRate);
  std::vector<int> sent(bits.begin() + first, bits.begin() + first + static_cast<long>(read.size()));
  EXPECT_EQ(read, sent);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, SlicerSignalTest,
    ::testing::Values(SignalCase{"At48kHz", 48000, 9600, 0.5, 0.0, false},
                      SignalCase{"At48kHzInverted", 48000, 9600, 0.3, 0.0, true},
                      SignalCase{"At12k5WithOffset", 12500, 9600, 0.2, -0.4, false},
                      SignalCase{"At12k5Inverted", 12500, 9600, 0.5, 0.1, true},
                      SignalCase{"At22k05", 22050, 9600, 0.05, 0.02, true},
                      SignalCase{"Narrow48kHz", 48000, 4800, 0.5, 0.3, false},
                      SignalCase{"Narrow8kHzInverted", 8000, 4800, 0.5, 0.0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AudioSlicerTest, PolarityFollowsTheAudioWhenItTurnsRound) {
  AudioSignalOptions options;
  std::vector<int> bits = framedBits(12, 5);
  options.inverted = true;
  options.invertFromBit = 6 * 288 + 100;
  Sliced sliced = slice(nrzAudio(bits, options), options);
  const std::vector<Crossing>& crossings = sliced.crossings;
  EXPECT_EQ(sliced.polarity, AudioPolarity::lowIsOne);
  std::vector<int> read = bitsFromCrossings(crossings, options.bitRate);
  ASSERT_GT(read.size(), 12u * 288 - 10);
  // The last three frames come after three syncs in the new sense.
  std::vector<int> lastSent(bits.end() - 3 * 288, bits.end() - 10);
  std::vector<int> lastRead(read.end() - 3 * 288 + 1, read.end() - 10 + 1);
  EXPECT_EQ(lastRead, lastSent);
}

TEST(AudioSlicerTest, HoldsCrossingsUntilTheSyncAndHandsTheRestOverAtTheEnd) {
  AudioSignalOptions options;
  std::vector<int> noSync = framedBits(0, 9, 1500);
  Sliced sliced = slice(nrzAudio(noSync, options), options);
  EXPECT_EQ(sliced.beforeFinish, 0u) << "no sync yet, so no polarity to drive the pin with";
  EXPECT_EQ(sliced.polarity, AudioPolarity::unknown);
  EXPECT_EQ(sliced.crossings.size(), transitionTimes(noSync, options).size());
}

TEST(AudioSlicerTest, SilenceAndConstantOffsetGiveNoCrossings) {
  AudioSignalOptions options;
  for (float level : {0.0f, 0.7f, -0.2f}) {
    std::vector<float> flat(48000, level);
    EXPECT_TRUE(slice(flat, options).crossings.empty()) << level;
  }
}

TEST(AudioSlicerTest, NoisySignalStillReadsBackItsBits) {
  AudioSignalOptions options;
  options.sampleRateHz = 12500;
  options.amplitude = 0.3;
  options.noiseRms = 0.3 * 0.1;  // 20 dB
  std::vector<int> bits = framedBits(6, 31, 100);
  std::vector<Crossing> crossings = slice(nrzAudio(bits, options), options).crossings;
  std::vector<int> read = bitsFromCrossings(crossings, options.bitRate);
  std::vector<double> truth = transitionTimes(bits, options);
  long first = std::lround((crossings.front().timeSeconds - options.leadSeconds) * options.bitRate);
  ASSERT_GE(first, 0);
  std::size_t errors = 0;
  for (std::size_t i = 0; i < read.size() && first + i < bits.size(); ++i)
    errors += read[i] != bits[first + i];
  EXPECT_LE(errors, read.size() / 1000) << "of " << read.size();
  EXPECT_GT(read.size(), bits.size() - 300);
}

}  // namespace
}  // namespace zembrix
