#include "iq/voice_channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "doubles/audio_tones.h"
#include "synth/iq_synth.h"
#include "synth/message_words.h"

namespace zembrix {
namespace {

using testing::meanSquare;
using testing::toneShare;

constexpr double rateHz = 2'400'000;
constexpr double audioRate = VoiceChannelDemod::audioRateHz;

struct Call {
  std::uint32_t channel;
  std::uint64_t firstFrame;
  std::uint64_t lastFrame;  // its last assignment
};

// Channel 2 talks, channel 3 joins it, channel 2 ends, then channel 3. Both
// sit next to the control channel, 12.5 kHz apart, away from the centre.
constexpr Call calls[] = {{2, 5, 21}, {3, 30, 46}};
constexpr std::uint64_t frameCount = 75;

IqSynthOptions spanOptions() {
  IqSynthOptions options;
  options.sampleRateHz = rateHz;
  options.centreHz = 851'000'000;
  options.controlHz = 851'137'500;
  options.snrDb = 25;
  options.offsetHz = 150;
  options.receiverPpm = 0.3;
  return options;
}

SynthFrame frameAt(std::uint64_t i) {
  SynthFrame frame{i % 4 == 0 ? siteWord(5, 1) : idleWord, idleWord};
  for (const Call& call : calls) {
    const bool assigned = i >= call.firstFrame && i <= call.lastFrame && (i - call.firstFrame) % 4 == 0;
    if (assigned) frame.second = groupAssignmentWord(call.channel, 100 + call.channel);
  }
  return frame;
}

double frameSeconds() { return 288.0 / 9600; }
double keyedFrom(const Call& call) { return static_cast<double>(call.firstFrame) * frameSeconds(); }
double keyedUntil(const Call& call) { return static_cast<double>(call.lastFrame + callHoldFrames) * frameSeconds(); }
double dottingUntil(const Call& call) { return keyedUntil(call) + dottingSeconds; }

std::span<const std::int16_t> stretch(const std::vector<std::int16_t>& audio, double from, double until) {
  const auto first = static_cast<std::size_t>(std::max(0.0, from) * audioRate);
  const auto end = std::min(audio.size(), static_cast<std::size_t>(until * audioRate));
  return first < end ? std::span(audio).subspan(first, end - first) : std::span<const std::int16_t>();
}

class VoiceChannelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    span_ = new std::vector<std::complex<float>>;
    SynthIqStream iq(frameAt, frameCount, SiteKind::standard, AudioSynthOptions{}, spanOptions());
    for (auto block = iq.next(); !block.empty(); block = iq.next()) span_->insert(span_->end(), block.begin(), block.end());
  }
  static void TearDownTestSuite() { delete span_; }

  // The audio of the span with the demodulator retuned at each of the given
  // seconds (0: parked), fed in blocks of an awkward size.
  static std::vector<std::int16_t> listen(std::vector<std::pair<double, std::uint32_t>> tunings,
                                          double bandwidthHz = 12'500) {
    std::vector<std::int16_t> audio;
    VoiceChannelDemod demod({rateHz, spanOptions().centreHz, bandwidthHz},
                            [&](std::span<const std::int16_t> block) { audio.insert(audio.end(), block.begin(), block.end()); });
    constexpr std::size_t blockSize = 10'007;
    std::size_t next = 0;
    for (std::size_t start = 0; start < span_->size(); start += blockSize) {
      if (next < tunings.size() && static_cast<double>(start) / rateHz >= tunings[next].first) {
        const std::uint32_t channel = tunings[next++].second;
        if (channel == 0) {
          demod.park();
        } else {
          EXPECT_TRUE(demod.tune(channelFrequencyHz(channel, spanOptions())));
        }
      }
      const std::size_t size = std::min(blockSize, span_->size() - start);
      demod.process(std::span(*span_).subspan(start, size));
    }
    return audio;
  }

  static double spanSeconds() { return static_cast<double>(span_->size()) / rateHz; }

  static inline std::vector<std::complex<float>>* span_ = nullptr;
};

// In 20 ms pieces: each piece of the call carries that channel's tone and
// little else; before the call and after its dotting, nothing at all.
void expectCallHeard(const std::vector<std::int16_t>& audio, const Call& call, double listenedFrom = 0,
                     double listenedUntil = 1e9) {
  SCOPED_TRACE("channel " + std::to_string(call.channel));
  constexpr double piece = 0.02;
  const double from = std::max(keyedFrom(call), listenedFrom) + 0.1;
  const double until = std::min(keyedUntil(call), listenedUntil) - 0.05;
  for (double t = from; t + piece <= until; t += piece) {
    const auto heard = stretch(audio, t, t + piece);
    EXPECT_GT(toneShare(heard, voiceToneHz(call.channel), audioRate), 0.8) << "at " << t << " s";
    EXPECT_GT(meanSquare(heard), 1e6) << "at " << t << " s";
  }
}

void expectSilence(std::span<const std::int16_t> audio, const char* where) {
  EXPECT_TRUE(std::all_of(audio.begin(), audio.end(), [](std::int16_t s) { return s == 0; })) << where;
  EXPECT_FALSE(audio.empty()) << where;
}

TEST_F(VoiceChannelTest, EachChannelGivesItsOwnToneForItsCallAndSilenceOtherwise) {
  for (const Call& call : calls) {
    const std::vector<std::int16_t> audio = listen({{0, call.channel}});
    EXPECT_NEAR(static_cast<double>(audio.size()), spanSeconds() * audioRate, 300);
    expectCallHeard(audio, call);
    expectSilence(stretch(audio, 0, keyedFrom(call) - 0.05), "before the call");
    expectSilence(stretch(audio, dottingUntil(call) + 0.05, spanSeconds()), "after the dotting");
  }
}

TEST_F(VoiceChannelTest, TheDottingThatClosesACallIsThirtyDecibelsBelowItsVoice) {
  for (double bandwidthHz : {12'500.0, 25'000.0}) {
    SCOPED_TRACE(bandwidthHz);
    const Call& call = calls[1];
    const std::vector<std::int16_t> audio = listen({{0, call.channel}}, bandwidthHz);
    const double voice = meanSquare(stretch(audio, keyedUntil(call) - 0.3, keyedUntil(call) - 0.05));
    const double dotting = meanSquare(stretch(audio, keyedUntil(call) + 0.02, dottingUntil(call) - 0.02));
    EXPECT_LT(10 * std::log10(std::max(dotting, 1e-9) / voice), -30);
  }
}

TEST_F(VoiceChannelTest, RetuningFollowsTheOtherChannelAndParkingIsSilent) {
  const double retuneAt = 1.0;
  const std::vector<std::int16_t> audio = listen({{0, 2}, {retuneAt, 3}, {1.7, 0}});
  expectCallHeard(audio, calls[0], 0, retuneAt);
  expectCallHeard(audio, calls[1], retuneAt, 1.7);
  expectSilence(stretch(audio, 1.72, spanSeconds()), "parked");
  EXPECT_NEAR(static_cast<double>(audio.size()), spanSeconds() * audioRate, 300);
}

// 1.024 MS/s is no whole multiple of the rate the channel is demodulated at,
// so a resampler follows the decimation; the audio keeps time all the same.
TEST_F(VoiceChannelTest, ASpanRateOfNoWholeMultipleGivesTheSameAudio) {
  IqSynthOptions options = spanOptions();
  options.sampleRateHz = 1'024'000;
  SynthIqStream iq(frameAt, frameCount, SiteKind::standard, AudioSynthOptions{}, options);
  std::vector<std::int16_t> audio;
  VoiceChannelDemod demod({options.sampleRateHz, options.centreHz, 12'500},
                          [&](std::span<const std::int16_t> block) { audio.insert(audio.end(), block.begin(), block.end()); });
  ASSERT_TRUE(demod.tune(channelFrequencyHz(calls[0].channel, options)));
  std::size_t samples = 0;
  for (auto block = iq.next(); !block.empty(); block = iq.next()) {
    demod.process(block);
    samples += block.size();
  }
  const double seconds = static_cast<double>(samples) / options.sampleRateHz;
  EXPECT_NEAR(static_cast<double>(audio.size()), seconds * audioRate, 300);
  expectCallHeard(audio, calls[0]);
  expectSilence(stretch(audio, dottingUntil(calls[0]) + 0.05, seconds), "after the dotting");
}

TEST_F(VoiceChannelTest, AChannelOutsideTheSpanIsRefusedAndLeavesItParked) {
  VoiceChannelDemod demod({rateHz, 851'000'000, 12'500}, [](std::span<const std::int16_t>) {});
  EXPECT_TRUE(demod.covers(851'000'000 + 1'000'000));
  EXPECT_FALSE(demod.covers(851'000'000 + 1'100'000));
  EXPECT_FALSE(demod.covers(851'000'000 - 1'200'000));
  EXPECT_TRUE(demod.tune(851'500'000));
  EXPECT_FALSE(demod.tune(852'300'000));
  EXPECT_TRUE(demod.parked());
}

}  // namespace
}  // namespace zembrix
