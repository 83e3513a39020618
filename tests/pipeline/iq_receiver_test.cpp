// TRACKSCAN=IQ's receiver between the follower and the IQ blocks: a channel
// asked for is taken up at the next block, a park is exact silence from
// there on, and a channel the span does not hold gets no command.
#include "pipeline/iq_receiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "doubles/audio_tones.h"
#include "scanner/span_scanner.h"
#include "synth/iq_synth.h"
#include "synth/message_words.h"

namespace zembrix {
namespace {

constexpr double rateHz = 480'000;
constexpr double audioRate = SampleOutput::rateHz;

IqSynthOptions spanOptions() {
  IqSynthOptions options;
  options.sampleRateHz = rateHz;
  options.centreHz = 851'000'000;
  options.controlHz = 850'900'000;
  options.snrDb = 25;
  options.receiverPpm = 2;
  return options;
}

// Channels 2 and 3 both talk from the 5th frame to the 60th.
SynthFrame frameAt(std::uint64_t i) {
  SynthFrame frame{i % 4 == 0 ? siteWord(5, 1) : idleWord, idleWord};
  if (i >= 5 && i <= 60 && i % 4 == 1) frame = {groupAssignmentWord(2, 102), groupAssignmentWord(3, 103)};
  return frame;
}

class HeldSamples : public SampleOutput {
 public:
  explicit HeldSamples(std::vector<std::int16_t>& into) : into_(into) {}
  void write(std::span<const std::int16_t> samples) override { into_.insert(into_.end(), samples.begin(), samples.end()); }

 private:
  std::vector<std::int16_t>& into_;
};

std::span<const std::int16_t> stretch(const std::vector<std::int16_t>& audio, double from, double until) {
  const auto first = std::min(audio.size(), static_cast<std::size_t>(from * audioRate));
  const auto end = std::min(audio.size(), static_cast<std::size_t>(until * audioRate));
  return std::span(audio).subspan(first, end - first);
}

TEST(IqReceiverTest, FollowsEachRequestFromTheNextBlockAndIsSilentParked) {
  std::vector<std::int16_t> audio;
  const IqSynthOptions plan = spanOptions();
  // The control channel shows the dongle's error; every channel is corrected by it.
  IqReceiver receiver(IqSpan{rateHz, plan.centreHz}, [] { return -2.0; }, std::make_unique<HeldSamples>(audio));
  SynthIqStream iq(frameAt, 75, SiteKind::standard, AudioSynthOptions{}, plan);
  // What the main loop asks for at these seconds of the span: 0 parks.
  const std::vector<std::pair<double, std::uint32_t>> requests{{0.3, 2}, {0.8, 0}, {1.1, 3}, {1.6, 0}};
  std::size_t next = 0;
  double seconds = 0;
  for (auto block = iq.next(); !block.empty(); block = iq.next()) {
    for (; next < requests.size() && seconds >= requests[next].first; ++next) {
      if (requests[next].second == 0) {
        receiver.park();
      } else {
        receiver.tuneTo(channelFrequencyHz(requests[next].second, plan));
      }
    }
    receiver.takeIqBlock(block);
    seconds += static_cast<double>(block.size()) / rateHz;
  }
  const double blockSeconds = 0.05;  // of the synthesiser's blocks, and the chain's delay
  auto silent = [](std::span<const std::int16_t> s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](std::int16_t x) { return x == 0; });
  };
  EXPECT_TRUE(silent(stretch(audio, 0, 0.3))) << "before the first request";
  for (const auto& [from, until, channel] : {std::tuple{0.3, 0.8, 2u}, std::tuple{1.1, 1.6, 3u}}) {
    SCOPED_TRACE("channel " + std::to_string(channel));
    const auto heard = stretch(audio, from + 2 * blockSeconds, until);
    EXPECT_GT(testing::toneShare(heard, voiceToneHz(channel), audioRate), 0.8);
    EXPECT_GT(testing::meanSquare(heard), 1e6);
  }
  EXPECT_TRUE(silent(stretch(audio, 0.8 + 2 * blockSeconds, 1.1))) << "parked between the calls";
  EXPECT_TRUE(silent(stretch(audio, 1.6 + 2 * blockSeconds, seconds))) << "parked during a call";
  EXPECT_NEAR(static_cast<double>(audio.size()), seconds * audioRate, 300);
}

TEST(IqReceiverTest, AChannelOutsideTheSpanGetsNoCommandAndItsReason) {
  std::vector<std::int16_t> audio;
  IqReceiver receiver(IqSpan{2'400'000, 851'000'000}, [] { return 0.0; }, std::make_unique<HeldSamples>(audio));
  SpanScanner scanner(*receiverModel("IQ"), receiver);
  EXPECT_EQ(scanner.buildTuneCommand("851.9875").bytes(), "F 851987500\n");
  EXPECT_EQ(scanner.untunedReason("851.9875"), "");
  for (const char* outside : {"852.1125", "849.8000"}) {
    SCOPED_TRACE(outside);
    EXPECT_TRUE(scanner.buildTuneCommand(outside).empty());
    EXPECT_EQ(scanner.untunedReason(outside), "is outside the IQ span: not followed");
  }
  EXPECT_EQ(scanner.untunedReason("no frequency"), "");
}

}  // namespace
}  // namespace zembrix
