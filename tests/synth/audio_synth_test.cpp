/*
 * Generates bit sequences, has synthAudio turn them into samples and measures the result: where
 * the signal crosses zero, how strong its noise is, how inversion and offset move it and how many
 * samples come out. runsOfBits supplies repeatable input from fixed seeds, while crossingSeconds
 * and minus reduce the samples to something measurable. The parameterised suites repeat a
 * measurement over sample rates, bit rates and levels. Expected values are calculated from the
 * options in the test itself, not taken from recorded output.
 */
#include "synth/audio_synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace zembrix {
namespace {

// Runs of random lengths, so that single bits and long runs both occur.
std::vector<std::uint8_t> runsOfBits(int count, int shortestRun, int longestRun, unsigned seed) {
  // A fixed seed gives the same bits on each run with the same standard library, so a failure can
  // be repeated.
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> runLength(shortestRun, longestRun);
  std::vector<std::uint8_t> bits;
  std::uint8_t bit = 1;
  while (static_cast<int>(bits.size()) < count) {
    bits.insert(bits.end(), runLength(random), bit);
    bit ^= 1;
  }
  // The last run may overshoot the count and is cut here, so it alone can be shorter than
  // shortestRun.
  bits.resize(count);
  return bits;
}

// Zero crossings by linear interpolation between the samples around each sign change.
std::vector<double> crossingSeconds(const std::vector<float>& samples, int sampleRateHz) {
  std::vector<double> crossings;
  for (std::size_t n = 1; n < samples.size(); ++n) {
    // A sample of exactly zero counts as positive. Past this line the signs differ, so the divisor
    // below cannot be zero: 0.2 followed by -0.6 gives 0.2 / 0.8, a crossing a quarter of the way.
    if ((samples[n - 1] < 0) == (samples[n] < 0)) continue;
    const double fraction = samples[n - 1] / (samples[n - 1] - samples[n]);
    crossings.push_back((static_cast<double>(n - 1) + fraction) / sampleRateHz);
  }
  return crossings;
}

struct CrossingCase {
  int sampleRateHz;
  int bitRate;
  double clockErrorPpm;
  int shortestRun;  // below two samples per bit a single bit need not reach zero at a sample
  double toleranceBits;
};

class AudioCrossingTest : public ::testing::TestWithParam<CrossingCase> {};

TEST_P(AudioCrossingTest, CrossingsLieOnTheBitBoundaries) {
  const CrossingCase& c = GetParam();
  const std::vector<std::uint8_t> bits = runsOfBits(600, c.shortestRun, 5, 7);
  AudioSynthOptions options;
  options.sampleRateHz = c.sampleRateHz;
  options.bitRate = c.bitRate;
  options.clockErrorPpm = c.clockErrorPpm;
  const std::vector<double> crossings = crossingSeconds(synthAudio(bits, options), c.sampleRateHz);

  // A positive clock error shortens the bit: at 1000 ppm the rate is 9609.6 instead of 9600 bit/s.
  const double bitSeconds = 1.0 / (c.bitRate * (1 + c.clockErrorPpm * 1e-6));
  std::vector<double> boundaries;
  for (std::size_t i = 1; i < bits.size(); ++i) {
    if (bits[i] != bits[i - 1]) boundaries.push_back(static_cast<double>(i) * bitSeconds);
  }
  // Crossings are paired with boundaries by index, so one missed or extra crossing would shift the
  // later pairs; unequal counts end the test here.
  ASSERT_EQ(crossings.size(), boundaries.size());
  double worstBits = 0;
  for (std::size_t i = 0; i < boundaries.size(); ++i) {
    worstBits = std::max(worstBits, std::abs(crossings[i] - boundaries[i]) / bitSeconds);
  }
  EXPECT_LT(worstBits, c.toleranceBits);
}

INSTANTIATE_TEST_SUITE_P(Rates, AudioCrossingTest,
                         ::testing::Values(CrossingCase{48000, 9600, 0, 1, 0.01},
                                           CrossingCase{48000, 4800, 0, 1, 0.01},
                                           // 600 bits late by 0.6 bits without the clock error
                                           CrossingCase{48000, 9600, 1000, 1, 0.01},
                                           // 0.77 bits between samples: linear interpolation itself errs by up to 0.1 bits
                                           CrossingCase{12500, 9600, 0, 2, 0.12},
                                           CrossingCase{12500, 4800, -1000, 1, 0.05},
                                           CrossingCase{8000, 4800, 0, 2, 0.05}));

// b must be at least as long as a; the caller asserts equal sizes first.
std::vector<float> minus(const std::vector<float>& a, const std::vector<float>& b) {
  std::vector<float> difference(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) difference[i] = a[i] - b[i];
  return difference;
}

struct NoiseCase {
  int sampleRateHz;
  int bitRate;
  double snrDb;
};

class AudioNoiseTest : public ::testing::TestWithParam<NoiseCase> {};

// The same bits are rendered twice with snrDb as the sole difference, so subtracting the results
// leaves the noise, apart from float rounding.
TEST_P(AudioNoiseTest, NoisePowerIsTheSignalPowerLessTheRatio) {
  const NoiseCase& c = GetParam();
  const std::vector<std::uint8_t> bits = runsOfBits(20000, 1, 4, 3);
  AudioSynthOptions options;
  options.sampleRateHz = c.sampleRateHz;
  options.bitRate = c.bitRate;
  options.amplitude = 0.3;
  const std::vector<float> clean = synthAudio(bits, options);
  options.snrDb = c.snrDb;
  const std::vector<float> noisy = synthAudio(bits, options);
  ASSERT_EQ(noisy.size(), clean.size());

  const std::vector<float> noise = minus(noisy, clean);
  // Decibels become a power ratio: 20 dB divides the signal power by 100, 6 dB by about 3.98.
  const double expected = meanPower(clean) / std::pow(10.0, c.snrDb / 10);
  EXPECT_NEAR(meanPower(noise) / expected, 1.0, 0.04);
  double sum = 0;
  for (float n : noise) sum += n;
  // The mean may stray from zero by 5% of the expected RMS noise, so noise that also shifts the
  // signal's level fails here.
  EXPECT_NEAR(sum / static_cast<double>(noise.size()), 0.0, 0.05 * std::sqrt(expected));
}

INSTANTIATE_TEST_SUITE_P(Ratios, AudioNoiseTest,
                         ::testing::Values(NoiseCase{48000, 9600, 0}, NoiseCase{48000, 4800, 10},
                                           NoiseCase{12500, 9600, 20}, NoiseCase{8000, 4800, 6}));

TEST(AudioSynthTest, NoiseFollowsItsSeed) {
  const std::vector<std::uint8_t> bits = runsOfBits(300, 1, 4, 5);
  AudioSynthOptions options;
  options.snrDb = 10;
  options.noiseSeed = 42;
  const std::vector<float> first = synthAudio(bits, options);
  EXPECT_EQ(synthAudio(bits, options), first);
  options.noiseSeed = 43;
  EXPECT_NE(synthAudio(bits, options), first);
}

struct LevelCase {
  double amplitude;
  double dcOffset;
};

class AudioLevelTest : public ::testing::TestWithParam<LevelCase> {};

// Inverting turns the data signal round its offset; long runs reach the amplitude.
TEST_P(AudioLevelTest, InvertFlipsTheSignAboutTheOffset) {
  const LevelCase& c = GetParam();
  const std::vector<std::uint8_t> bits = runsOfBits(400, 1, 8, 11);
  AudioSynthOptions options;
  options.amplitude = c.amplitude;
  options.dcOffset = c.dcOffset;
  const std::vector<float> normal = synthAudio(bits, options);
  options.inverted = true;
  const std::vector<float> inverted = synthAudio(bits, options);
  ASSERT_EQ(inverted.size(), normal.size());

  double peak = 0;
  for (std::size_t n = 0; n < normal.size(); ++n) {
    // With offset -0.15 and amplitude 0.8, a full-level sample at 0.65 becomes -0.95: both lie 0.8
    // from the offset.
    ASSERT_NEAR(inverted[n] - c.dcOffset, -(normal[n] - c.dcOffset), 1e-6) << "sample " << n;
    peak = std::max(peak, std::abs(normal[n] - c.dcOffset));
  }
  EXPECT_NEAR(peak, c.amplitude, 1e-3 * c.amplitude);
  // The first bit is a 1: high in the normal sense.
  EXPECT_GT(normal.front(), c.dcOffset);
  EXPECT_LT(inverted.front(), c.dcOffset);
}

INSTANTIATE_TEST_SUITE_P(Levels, AudioLevelTest,
                         ::testing::Values(LevelCase{0.5, 0}, LevelCase{0.8, -0.15}, LevelCase{0.1, 0.4}));

TEST(AudioSynthTest, SamplesCoverTheBits) {
  const std::vector<std::uint8_t> bits = runsOfBits(288, 1, 3, 2);
  AudioSynthOptions options;
  // bitRate keeps its default for the first check, and 375 samples for 288 bits hold only if that
  // default is 9600 bit/s.
  options.sampleRateHz = 12500;
  EXPECT_EQ(synthAudio(bits, options).size(), 375u);  // 30 ms
  options.bitRate = 4800;
  EXPECT_EQ(synthAudio(bits, options).size(), 750u);
  EXPECT_TRUE(synthAudio({}, options).empty());
}

// The count is known before the samples are made, so a length can be refused first.
TEST(AudioSynthTest, SampleCountIsTheNumberOfSamplesMade) {
  // An odd length brings out the rounding: at 8000 samples/s and 9600 bit/s, 1001 bits span 834.17
  // samples, and both functions have to round such a fraction the same way.
  const std::vector<std::uint8_t> bits = runsOfBits(1001, 2, 5, 1);
  for (int rate : {8000, 12500, 22050, 48000})
    for (double ppm : {0.0, 150.0, -999.0}) {
      AudioSynthOptions options;
      options.sampleRateHz = rate;
      options.clockErrorPpm = ppm;
      EXPECT_EQ(synthSampleCount(bits.size(), options), synthAudio(bits, options).size()) << rate << " " << ppm;
    }
}

}  // namespace
}  // namespace zembrix
