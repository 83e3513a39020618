#include "decode/audio_slicer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "decode/frame_sync.h"
#include "decode/pin_level.h"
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

Sliced slice(const std::vector<float>& audio, const AudioSignalOptions& options,
             const std::atomic<bool>* pinInverted = nullptr,
             std::uint64_t* badSamples = nullptr) {
  Sliced result;
  AudioSlicer slicer(options.sampleRateHz, options.bitRate,
                     [&](double t, bool pin) { result.crossings.push_back({t, pin}); }, pinInverted);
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
  if (badSamples) *badSamples = slicer.badSamples();
  return result;
}

// The same, 16-bit samples in blocks of changing sizes.
Sliced sliceShorts(const std::vector<std::int16_t>& audio, const AudioSignalOptions& options) {
  Sliced result;
  AudioSlicer slicer(options.sampleRateHz, options.bitRate,
                     [&](double t, bool pin) { result.crossings.push_back({t, pin}); });
  std::size_t at = 0;
  for (std::size_t block = 1; at < audio.size(); block = block * 3 % 1000 + 7) {
    std::size_t count = std::min(block, audio.size() - at);
    slicer.process(std::span<const std::int16_t>(audio.data() + at, count));
    at += count;
  }
  result.beforeFinish = result.crossings.size();
  result.polarity = slicer.polarity();
  slicer.finish();
  return result;
}

// The bits a bit clock reads from the crossings after fromSeconds: each
// interval holds as many bits as it spans bit times, of the value the pin's new
// level stands for. first: where the first of them stands in the bits sent.
struct ReadBack {
  long first = 0;
  std::vector<int> bits;
};

ReadBack readBack(const std::vector<Crossing>& all, const AudioSignalOptions& options,
                  double fromSeconds = -1, bool pinInverted = false) {
  std::vector<Crossing> crossings;
  for (const Crossing& crossing : all)
    if (crossing.timeSeconds > fromSeconds) crossings.push_back(crossing);
  ReadBack read;
  if (crossings.empty()) return read;
  read.first = std::lround((crossings.front().timeSeconds - options.leadSeconds) * options.bitRate);
  for (std::size_t i = 1; i < crossings.size(); ++i) {
    long count = std::lround((crossings[i].timeSeconds - crossings[i - 1].timeSeconds) * options.bitRate);
    int value = bitFromPinLevel(crossings[i].pinSet, options.bitRate, pinInverted) ? 1 : 0;
    read.bits.insert(read.bits.end(), static_cast<std::size_t>(count), value);
  }
  return read;
}

// The bits read back up to the last one sent: the end of the input closes
// the last run, which goes on over the idle time after the last bit.
ReadBack withinSent(ReadBack read, const std::vector<int>& bits) {
  const auto sentAfterFirst = static_cast<std::size_t>(std::max(0L, static_cast<long>(bits.size()) - read.first));
  read.bits.resize(std::min(read.bits.size(), sentAfterFirst));
  return read;
}

long endOf(const ReadBack& read) { return read.first + static_cast<long>(read.bits.size()); }

// Bits sent from..to, complemented if asked.
std::vector<int> sentBits(const std::vector<int>& bits, long from, long to, bool complement = false) {
  std::vector<int> part(bits.begin() + from, bits.begin() + to);
  if (complement)
    for (int& bit : part) bit ^= 1;
  return part;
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

TEST(InterpolatingFilterTest, DesignedFilterUpsamplesTheDataBandAndStopsWhatLiesAbove) {
  struct Case {
    double inputRateHz;
    int factor;
    double cutoffHz;
  };
  const Case cases[] = {{12500, 7, 5625}, {48000, 2, 6720}, {22050, 4, 6720}, {8000, 5, 3360}};
  for (const Case& c : cases) {
    const InterpolatingFilter designed(designInterpolationFilter(16, c.factor, c.cutoffHz, c.inputRateHz),
                                       c.factor);
    // Largest distance from the tone itself at the output rate, once the
    // filter is full, and the largest output.
    auto response = [&](double toneHz) {
      InterpolatingFilter filter = designed;
      std::vector<float> outputs(static_cast<std::size_t>(c.factor));
      double worstError = 0;
      double peak = 0;
      for (int n = 0; n < 2000; ++n) {
        filter.push(static_cast<float>(std::sin(2 * M_PI * toneHz * n / c.inputRateHz)), outputs.data());
        for (int p = 0; p < c.factor && n >= 64; ++p) {
          double m = n * c.factor + p - filter.delayOutputSamples();
          double tone = std::sin(2 * M_PI * toneHz * m / (c.inputRateHz * c.factor));
          worstError = std::max(worstError, std::abs(outputs[p] - tone));
          peak = std::max(peak, static_cast<double>(std::abs(outputs[p])));
        }
      }
      return std::pair{worstError, peak};
    };
    // Unit gain, the stated delay and no images of the zeros stuffed in.
    EXPECT_LT(response(0.1 * c.cutoffHz).first, 0.02) << c.inputRateHz;
    double above = 2.2 * c.cutoffHz;
    if (above < 0.5 * c.inputRateHz) {
      EXPECT_LT(response(above).second, 0.05) << c.inputRateHz;
    }
  }
}

struct SignalCase {
  const char* name;
  double sampleRateHz;
  int bitRate;
  double amplitude;
  double dcOffset;
  bool inverted;

  AudioSignalOptions options() const {
    AudioSignalOptions options;
    options.sampleRateHz = sampleRateHz;
    options.bitRate = bitRate;
    options.amplitude = amplitude;
    options.dcOffset = dcOffset;
    options.inverted = inverted;
    return options;
  }
};

class SlicerSignalTest : public ::testing::TestWithParam<SignalCase> {};

// Once the levels have settled (100 bit times), each change of bit gives one
// crossing at its boundary; and the pin's levels read back as the bits sent,
// including those before the first sync.
TEST_P(SlicerSignalTest, CrossingsSitOnTheBitBoundariesAndCarryTheBits) {
  const SignalCase& c = GetParam();
  AudioSignalOptions options = c.options();
  std::vector<int> bits = framedBits(8, 77, 300);
  const std::vector<float> audio = nrzAudio(bits, options);
  Sliced sliced = slice(audio, options);
  const std::vector<Crossing>& crossings = sliced.crossings;
  ASSERT_FALSE(crossings.empty());
  EXPECT_EQ(sliced.polarity, c.inverted ? AudioPolarity::lowIsOne : AudioPolarity::highIsOne);
  EXPECT_DOUBLE_EQ(crossings.back().timeSeconds, static_cast<double>(audio.size()) / c.sampleRateHz)
      << "the end of the input closes the last run";

  const double settledSeconds = testing::bitStartSeconds(100, options) + 0.5 / c.bitRate;
  const double bitsEndSeconds = testing::bitStartSeconds(bits.size(), options);
  std::vector<double> truth;
  for (double t : transitionTimes(bits, options))
    if (t > settledSeconds) truth.push_back(t);
  std::vector<double> settled;
  for (const Crossing& crossing : crossings)
    if (crossing.timeSeconds > settledSeconds && crossing.timeSeconds < bitsEndSeconds)
      settled.push_back(crossing.timeSeconds);
  ASSERT_EQ(settled.size(), truth.size());
  double worst = 0;
  double sum = 0;
  double squares = 0;
  for (std::size_t i = 0; i < truth.size(); ++i) {
    double error = (settled[i] - truth[i]) * c.bitRate;
    worst = std::max(worst, std::abs(error));
    sum += error;
    squares += error * error;
  }
  // At 1.3 samples per bit the band left narrows lone bits a little.
  EXPECT_LT(worst, 0.15) << "worst crossing error in bits";
  EXPECT_LT(std::sqrt(squares / truth.size()), 0.06) << "RMS crossing error in bits";
  EXPECT_LT(std::abs(sum / truth.size()), 0.01) << "mean crossing error in bits";

  ReadBack read = withinSent(readBack(crossings, options), bits);
  ASSERT_GE(read.first, 0);
  EXPECT_EQ(read.bits, sentBits(bits, read.first, endOf(read)));
  EXPECT_LT(read.first, 20) << "every bit but a few at the very start";
  EXPECT_EQ(endOf(read), static_cast<long>(bits.size())) << "every bit to the last";
}

// A 16-bit input goes its own way through the filter, in whole numbers: its
// crossings are those of the same samples given as floats, to well within a bit.
TEST_P(SlicerSignalTest, SixteenBitSamplesGiveTheCrossingsOfTheSameSamplesAsFloats) {
  const SignalCase& c = GetParam();
  AudioSignalOptions options = c.options();
  options.noiseRms = 0.02;
  const std::vector<float> audio = nrzAudio(framedBits(8, 78, 300), options);
  std::vector<std::int16_t> shorts(audio.size());
  std::vector<float> asFloats(audio.size());
  for (std::size_t i = 0; i < audio.size(); ++i) {
    shorts[i] = static_cast<std::int16_t>(std::clamp(std::lround(audio[i] * 32768.0f), -32768L, 32767L));
    asFloats[i] = shorts[i] / 32768.0f;
  }
  const Sliced fromFloats = slice(asFloats, options);
  const Sliced fromShorts = sliceShorts(shorts, options);
  ASSERT_EQ(fromShorts.crossings.size(), fromFloats.crossings.size());
  EXPECT_EQ(fromShorts.polarity, fromFloats.polarity);
  for (std::size_t i = 0; i < fromFloats.crossings.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "crossing " << i);
    EXPECT_EQ(fromShorts.crossings[i].pinSet, fromFloats.crossings[i].pinSet);
    EXPECT_NEAR(fromShorts.crossings[i].timeSeconds, fromFloats.crossings[i].timeSeconds, 0.01 / c.bitRate);
  }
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

TEST(AudioSlicerTest, PolarityFollowsTheAudioWhenItTurnsRoundAfterThreeSyncs) {
  AudioSignalOptions options;
  std::vector<int> bits = framedBits(12, 5);
  const long turn = 6 * 288 + 100;
  options.inverted = true;
  options.invertFromBit = turn;
  Sliced sliced = slice(nrzAudio(bits, options), options);
  EXPECT_EQ(sliced.polarity, AudioPolarity::lowIsOne);
  ReadBack read = readBack(sliced.crossings, options, testing::bitStartSeconds(100, options));
  ASSERT_LT(read.first, 110);
  auto readBits = [&](long from, long to) {
    return std::vector<int>(read.bits.begin() + (from - read.first), read.bits.begin() + (to - read.first));
  };
  const long thirdSyncEnd = 9 * 288 + 48;
  ASSERT_GT(read.first + static_cast<long>(read.bits.size()), 12 * 288 - 10);
  EXPECT_EQ(readBits(110, turn - 2), sentBits(bits, 110, turn - 2));
  EXPECT_EQ(readBits(turn + 2, thirdSyncEnd - 2), sentBits(bits, turn + 2, thirdSyncEnd - 2, true))
      << "two syncs in the other sense are not yet enough";
  EXPECT_EQ(readBits(thirdSyncEnd + 2, 12 * 288 - 10), sentBits(bits, thirdSyncEnd + 2, 12 * 288 - 10));
}

// Whichever way the decoder reads the pin, it reads the bits sent: the slicer
// looks at the setting for every crossing, so a change takes effect at once.
// Bit by bit, as the sync is defined: the sense of the last window that
// matched it (or its inverse) in at most four bits.
AudioPolarity spottedBitByBit(std::uint64_t& window, int& bitsSeen, long bits, bool high) {
  constexpr std::uint64_t mask = (std::uint64_t{1} << 48) - 1;
  AudioPolarity found = AudioPolarity::unknown;
  for (long i = 0; i < bits; ++i) {
    window = ((window << 1) | (high ? 1 : 0)) & mask;
    if (++bitsSeen < 48) continue;
    if (atMostBitsSet(window ^ FrameSync, 4)) found = AudioPolarity::highIsOne;
    if (atMostBitsSet(window ^ (~FrameSync & mask), 4)) found = AudioPolarity::lowIsOne;
  }
  return found;
}

TEST(PolaritySpotterTest, AgreesWithTheBitByBitCheckOnRandomRunsAndSyncs) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    std::mt19937 random(seed);
    PolaritySpotter spotter(9600);
    std::uint64_t window = 0;
    int bitsSeen = 0;
    int syncsFound = 0;
    for (int run = 0; run < 20000; ++run) {
      // Runs of random bits, with a sync in either sense (some bits wrong) now and then.
      std::vector<int> bits(random() % 6 == 0 ? 48 : 8);
      bool sync = bits.size() == 48;
      bool inverse = random() % 2 == 0;
      for (std::size_t b = 0; b < bits.size(); ++b)
        bits[b] = sync ? static_cast<int>((FrameSync >> (47 - b)) & 1) ^ (inverse ? 1 : 0) : random() % 2;
      for (int wrong = random() % 7; sync && wrong > 0; --wrong) bits[random() % 48] ^= 1;
      for (std::size_t b = 0; b < bits.size();) {
        std::size_t end = b;
        while (end < bits.size() && bits[end] == bits[b]) ++end;
        long length = static_cast<long>(end - b);
        // Some intervals a little off the bit period, or far longer than any run.
        double seconds = (static_cast<double>(length) + (static_cast<int>(random() % 5) - 2) * 0.1) / 9600.0;
        if (random() % 500 == 0) seconds = 100.0 / 9600;
        long counted = std::min(static_cast<long>(seconds * 9600 + 0.5), 64L);
        AudioPolarity expected = spottedBitByBit(window, bitsSeen, counted, bits[b] == 1);
        ASSERT_EQ(spotter.interval(seconds, bits[b] == 1), expected) << "seed " << seed << " run " << run;
        if (expected != AudioPolarity::unknown) ++syncsFound;
        b = end;
      }
    }
    EXPECT_GT(syncsFound, 100) << "seed " << seed;
  }
}

TEST(AudioSlicerTest, CountsABadSampleWhereverItLiesInABlock) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (float bad : {nan, -nan, inf, -inf, AudioSlicer::badSampleLimit * 2, -AudioSlicer::badSampleLimit * 1.0001f})
    for (std::size_t length : {1u, 7u, 8u, 9u, 17u, 23u})
      for (std::size_t at = 0; at < length; ++at) {
        AudioSlicer slicer(48000, 9600, [](double, bool) {});
        std::vector<float> block(length, 0.25f);
        block[at] = bad;
        slicer.process(std::span<const float>(block));
        EXPECT_EQ(slicer.badSamples(), 1u) << bad << " at " << at << " of " << length;
      }
  AudioSlicer slicer(48000, 9600, [](double, bool) {});
  std::vector<float> edge(9, -AudioSlicer::badSampleLimit);
  slicer.process(std::span<const float>(edge));
  EXPECT_EQ(slicer.badSamples(), 0u);
}

TEST(AudioSlicerTest, PinGoesTheWayTheDecoderReadsIt) {
  for (int bitRate : {9600, 4800}) {
    for (bool audioInverted : {false, true}) {
      AudioSignalOptions options;
      options.bitRate = bitRate;
      options.inverted = audioInverted;
      std::vector<int> bits = framedBits(6, 3, 100);
      std::vector<float> audio = nrzAudio(bits, options);
      std::atomic<bool> pinInverted{false};
      Sliced normal = slice(audio, options, &pinInverted);
      pinInverted = true;
      Sliced inverted = slice(audio, options, &pinInverted);
      ReadBack readNormal = withinSent(readBack(normal.crossings, options, -1, false), bits);
      ReadBack readInverted = withinSent(readBack(inverted.crossings, options, -1, true), bits);
      ASSERT_GT(readNormal.bits.size(), bits.size() - 20) << bitRate << " " << audioInverted;
      EXPECT_EQ(readNormal.bits, sentBits(bits, readNormal.first, endOf(readNormal)));
      EXPECT_EQ(readInverted.first, readNormal.first);
      EXPECT_EQ(readInverted.bits, readNormal.bits) << bitRate << " " << audioInverted;
    }
  }
}

TEST(AudioSlicerTest, HoldsCrossingsUntilTheSyncAndHandsTheRestOverAtTheEnd) {
  AudioSignalOptions options;
  std::vector<int> noSync = framedBits(0, 9, 1500);
  Sliced sliced = slice(nrzAudio(noSync, options), options);
  EXPECT_EQ(sliced.beforeFinish, 0u) << "no sync yet, so no polarity to drive the pin with";
  EXPECT_EQ(sliced.polarity, AudioPolarity::unknown);
  // The first change only shows the slicer where the two levels lie; the end
  // of the input closes the last run.
  EXPECT_EQ(sliced.crossings.size(), transitionTimes(noSync, options).size());
}

// The capture keeps an interval modulo some 27 ms (264 bit times at 9600
// bit/s): the run the end closes must hold the last bits and stay below that.
TEST(AudioSlicerTest, AQuietEndAtOneLevelIsClosedSoonAfterTheLastBits) {
  AudioSignalOptions options;
  std::vector<int> bits = framedBits(3, 21);
  std::vector<float> audio = nrzAudio(bits, options);
  audio.resize(audio.size() + 48000, audio.back());  // a second more at the last level
  Sliced sliced = slice(audio, options);
  const std::vector<Crossing>& crossings = sliced.crossings;
  ASSERT_GE(crossings.size(), 2u);
  const double lastRunSeconds = crossings.back().timeSeconds - crossings[crossings.size() - 2].timeSeconds;
  const double lastRunBits = lastRunSeconds * options.bitRate;
  std::size_t sentRun = 1;
  while (bits[bits.size() - 1 - sentRun] == bits.back()) ++sentRun;
  EXPECT_GT(lastRunBits, static_cast<double>(sentRun) + 0.5);
  EXPECT_LT(lastRunBits, 264);
}

TEST(AudioSlicerTest, FollowsASignalThatTurnsMuchWeaker) {
  AudioSignalOptions options;
  options.sampleRateHz = 12500;
  std::vector<int> bits = framedBits(10, 12, 50);
  std::vector<float> audio = nrzAudio(bits, options);
  const long weakFrom = 5 * 288;
  const auto weakSample = static_cast<std::size_t>(testing::bitStartSeconds(weakFrom, options) * 12500);
  for (std::size_t n = weakSample; n < audio.size(); ++n) audio[n] *= 0.1f;
  Sliced sliced = slice(audio, options);
  // Give the levels 200 bit times to follow.
  ReadBack read =
      withinSent(readBack(sliced.crossings, options, testing::bitStartSeconds(weakFrom + 200, options)), bits);
  ASSERT_GT(read.bits.size(), 4u * 288 - 300);
  EXPECT_EQ(read.bits, sentBits(bits, read.first, endOf(read)));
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
  Sliced sliced = slice(nrzAudio(bits, options), options);
  EXPECT_EQ(sliced.polarity, AudioPolarity::highIsOne);
  ReadBack read = readBack(sliced.crossings, options, testing::bitStartSeconds(100, options));
  ASSERT_GT(read.bits.size(), bits.size() - 120);
  std::size_t errors = 0;
  for (std::size_t i = 0; i < read.bits.size() && read.first + i < bits.size(); ++i)
    errors += read.bits[i] != bits[read.first + i];
  EXPECT_LE(errors, 2u) << "of " << read.bits.size();
}

}  // namespace
}  // namespace zembrix

namespace zembrix {
namespace {

struct BadBurst {
  const char* name;
  std::vector<float> pattern;  // repeated over the burst
  std::size_t samples;
  long startBit;
  bool counted;  // whether the burst's samples are bad samples
};

class SlicerBadBurstTest : public ::testing::TestWithParam<BadBurst> {};

// Whatever the input holds, crossing times stay numbers in order, the bad
// samples are counted, and the signal after the burst reads back as sent.
TEST_P(SlicerBadBurstTest, CrossingsStayInOrderAndTheSignalAfterTheBurstReadsBack) {
  const BadBurst& c = GetParam();
  AudioSignalOptions options;
  std::vector<int> bits = framedBits(12, 19, 300);
  std::vector<float> audio = nrzAudio(bits, options);
  const auto first = static_cast<std::size_t>(testing::bitStartSeconds(c.startBit, options) * options.sampleRateHz);
  for (std::size_t n = 0; n < c.samples; ++n) audio[first + n] = c.pattern[n % c.pattern.size()];

  std::uint64_t badSamples = 0;
  Sliced sliced = slice(audio, options, nullptr, &badSamples);
  EXPECT_EQ(badSamples, c.counted ? c.samples : 0u);
  double previous = -1;
  for (const Crossing& crossing : sliced.crossings) {
    ASSERT_TRUE(std::isfinite(crossing.timeSeconds));
    ASSERT_GT(crossing.timeSeconds, previous);
    previous = crossing.timeSeconds;
  }
  const long recoveredBit = c.startBit + static_cast<long>(c.samples * options.bitRate / options.sampleRateHz) + 300;
  ReadBack read =
      withinSent(readBack(sliced.crossings, options, testing::bitStartSeconds(recoveredBit, options)), bits);
  ASSERT_EQ(endOf(read), static_cast<long>(bits.size()));
  EXPECT_EQ(read.bits, sentBits(bits, read.first, endOf(read)));
}

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Bursts, SlicerBadBurstTest,
    ::testing::Values(BadBurst{"OneNaNInFront", {notANumber}, 1, 0, true},
                      BadBurst{"NaNWhileSettling", {notANumber}, 3, 200, true},
                      BadBurst{"NaNLater", {notANumber}, 1, 2500, true},
                      BadBurst{"Infinities", {infinity, -infinity}, 40, 2500, true},
                      BadBurst{"LargestFloat", {FLT_MAX}, 100, 2000, true},
                      BadBurst{"LargestNegativeFloat", {-FLT_MAX}, 100, 150, true},
                      BadBurst{"LargestFloatsAlternating", {FLT_MAX, -FLT_MAX}, 500, 2000, true},
                      BadBurst{"Denormals", {FLT_TRUE_MIN, -1e-40f, 0.0f}, 300, 2000, false},
                      BadBurst{"HugeAlternating", {1e5f, -1e5f}, 500, 2000, false},
                      BadBurst{"AtTheLimitAlternating",
                               {AudioSlicer::badSampleLimit, -AudioSlicer::badSampleLimit}, 200, 2000, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zembrix
