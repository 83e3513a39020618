// Every call inside a generated IQ span recorded from the span itself: each
// recording carries its channel's tone for its call's length, simultaneous
// calls give simultaneous files, a carrier off its frequency is found by the
// control channel's measure, and a call outside the span is counted and named.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "doubles/call_recorder_fixture.h"
#include "doubles/iq_signal.h"
#include "doubles/memory_iq_bytes.h"
#include "doubles/ui_screen_test.h"
#include "iq/iq_audio_source.h"
#include "pipeline/audio_decoding.h"
#include "pipeline/iq_call_recording.h"
#include "pipeline/recording_follower.h"
#include "platform/common/notices.h"
#include "synth/iq_synth.h"
#include "synth/scenes.h"

namespace zembrix {
namespace {

constexpr std::uint32_t startTime = 1700000000;
constexpr double spanRateHz = 480'000;
constexpr double spanCentreHz = 851'100'000;
constexpr double controlHz = 851'012'500;
// Channels 2 and 3 lie in the span, clear of the control channel; the system
// file puts channel 4 far above it (its carrier is sent inside, unheard).
constexpr const char* systemFile =
    "Demo County Site\nPLAN=8\n   851.0125,1\n   851.1125,2\n   851.1375,3\n   853.5000,4\n";
const std::map<std::uint32_t, double> channelPlacesHz{{2, 851'112'500}, {3, 851'137'500}, {4, 851'200'000}};
// Audio reaches the recorder a block of IQ at a time, between the events.
constexpr double blockSeconds = static_cast<double>(IqAudioSource::blockSamples) / spanRateHz;

std::vector<std::uint8_t> callsSpan(double offsetHz) {
  std::vector<SynthFrame> frames = framesForSeconds(findScene("calls")->frames, 6, 9600);
  std::vector<SynthFrame> quiet = framesForSeconds(findScene("site")->frames, 10, 9600);
  frames.insert(frames.end(), quiet.begin(), quiet.end());
  appendClosingFrames(frames);
  IqSynthOptions options;
  options.sampleRateHz = spanRateHz;
  options.centreHz = spanCentreHz;
  options.controlHz = controlHz;
  options.offsetHz = offsetHz;
  for (const auto& [channel, hz] : channelPlacesHz) options.channelHz[channel] = hz;
  options.snrDb = 25;
  SynthIqStream stream([&](std::uint64_t i) { return frames[i]; }, frames.size(), SiteKind::standard,
                       AudioSynthOptions{}, options);
  std::vector<std::complex<float>> iq;
  for (auto block = stream.next(); !block.empty(); block = stream.next()) iq.insert(iq.end(), block.begin(), block.end());
  return testing::cu8Bytes(iq);
}

// The followed system's events, stamped with the scene's time, to the
// recorder first and then to the span's demodulators, as the tracker's outputs get them.
class SceneOutputs : public EventSink {
 public:
  SceneOutputs(CallRecorder& recorder, IqCallRecording& voices) : recorder_(recorder), voices_(voices) {}

  void publish(const TrackerEvent& event) override {
    // The scene goes far faster than live: the writer catches up so no audio is dropped.
    recorder_.waitUntilWritten();
    if (event.kind == EventKind::callEnd) {
      ended.push_back({testing::numberOf(event, "channel"), testing::numberOf(event, "target"),
                       testing::numberOf(event, "duration_ms")});
    }
    if (event.kind == EventKind::callStart) {
      const std::vector<std::uint16_t> active = voices_.activeChannels();
      mostAtOnce = std::max(mostAtOnce, active.size());
    }
    const std::string line;
    const StampedEvent stamped{event, follower->nowMs(), follower->dispatcher().currentSiteId().value_or(0), line};
    recorder_.deliver(stamped);
    voices_.deliver(stamped);
  }

  struct Ended {
    std::int64_t channel, target, durationMs;
  };
  std::vector<Ended> ended;
  std::size_t mostAtOnce = 0;
  const RecordingFollower* follower = nullptr;

 private:
  CallRecorder& recorder_;
  IqCallRecording& voices_;
};

class IqCallRecordingSceneTest : public testing::ScreenTest, public ::testing::WithParamInterface<double> {
 protected:
  void TearDown() override {
    takeNotices();
    ScreenTest::TearDown();
  }
  testing::IdsTempDir dir;
};

TEST_P(IqCallRecordingSceneTest, EachCallInsideTheSpanIsRecordedWithItsChannelsToneAndLength) {
  const double offsetHz = GetParam();
  dir.write("0005Sys.txt", systemFile);
  testing::SceneRecorder scene(dir.folder());
  CallRecorder& recorder = scene.recorder;
  const std::vector<RecordedCall>& recorded = scene.recorded;

  const IqSpan span{spanRateHz, spanCentreHz};
  auto source = std::make_unique<IqAudioSource>(std::make_unique<testing::MemoryIqBytes>(callsSpan(offsetHz)),
                                                IqFormat::cu8, span, controlHz);
  IqAudioSource* iq = source.get();
  IqCallRecording voices(
      iq->blocks(), span,
      [&](std::uint16_t channel, std::span<const std::int16_t> samples) { recorder.audio(channel, samples); },
      [iq] { return iq->afc().errorHz; });
  SceneOutputs outputs(recorder, voices);
  {
    // A standard site told as one: no message waits for the mask to be chosen.
    RecordingFollower follower(dir.folder(), MaskMode::none, startTime);
    outputs.follower = &follower;
    follower.sendEventsTo(&outputs);
    AudioDecodeOptions decoding;
    decoding.maskMode = MaskMode::none;
    AudioDecodeSession session(std::move(source), decoding, [&](const TimedMessage& timed) {
      follower.accept(timed);
    });
    ASSERT_EQ(session.error(), "");
    session.run();
    follower.finish();
  }
  recorder.waitUntilWritten();
  recorder.handOnFinished();

  std::vector<SceneOutputs::Ended> inside;
  std::size_t outside = 0;
  for (const auto& call : outputs.ended) {
    if (call.channel == 4) ++outside;
    else inside.push_back(call);
  }
  ASSERT_EQ(inside.size(), 2u) << "the scene's calls on channels 2 and 3";
  ASSERT_GE(outside, 1u);
  EXPECT_EQ(recorder.dropped(), 0u);
  ASSERT_EQ(recorded.size(), inside.size());
  std::vector<double> tones;
  for (std::uint32_t channel = 1; channel <= 8; ++channel) tones.push_back(voiceToneHz(channel));
  for (std::size_t i = 0; i < recorded.size(); ++i) {
    const RecordedCall& call = recorded[i];
    SCOPED_TRACE(call.audioPath + " on channel " + std::to_string(inside[i].channel));
    EXPECT_EQ(call.target, inside[i].target);
    EXPECT_NEAR(call.lengthSeconds, inside[i].durationMs / 1000.0, blockSeconds + 0.02);
    testing::SoundFileContents file = testing::readSoundFile(call.audioPath);
    ASSERT_TRUE(file.opened);
    EXPECT_NEAR(file.seconds(), call.lengthSeconds, 0.001);
    EXPECT_EQ(testing::strongestTone(file.samples, tones, file.rateHz), voiceToneHz(static_cast<std::uint32_t>(inside[i].channel)));
  }
  EXPECT_LT(recorded[1].startTime, recorded[0].stopTime) << "the two calls were on at once";
  EXPECT_EQ(outputs.mostAtOnce, 2u);
  EXPECT_LE(voices.demodulators(), 3u);
  EXPECT_TRUE(voices.activeChannels().empty()) << "every call ended";
  EXPECT_EQ(voices.dropped(), outside);
  EXPECT_EQ(voices.dropNotice(voices.dropped()),
            std::to_string(outside) + (outside == 1 ? " call" : " calls") + " outside the span not recorded (LCN 4)");
}

// 0: on frequency; 5 kHz: every carrier off as a dongle's error puts it, which
// only the control channel's measure finds.
INSTANTIATE_TEST_SUITE_P(CarrierOffsets, IqCallRecordingSceneTest, ::testing::Values(0.0, 5000.0));

// Calls driven straight in, with blocks of the span between them.
class IqCallRecordingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    span_ = IqSpan{spanRateHz, spanCentreHz};
    voices_ = std::make_unique<IqCallRecording>(
        blocks_, span_, [this](std::uint16_t channel, std::span<const std::int16_t> samples) {
          heard_[channel] += samples.size();
        },
        [] { return 0.0; });
  }
  void event(const TrackerEvent& event) {
    const std::string line;
    voices_->deliver(StampedEvent{event, testing::sceneStartMs, 5, line});
  }
  static TrackerEvent start(std::int64_t channel, const char* frequency) {
    TrackerEvent event = testing::callStartEvent(channel, 100);
    for (auto& field : event.fields)
      if (std::string_view(field.name) == "frequency") field.value = std::string(frequency);
    return event;
  }
  void handBlock() {
    std::vector<IqSample> block(4800, IqSample(0.1f, 0));
    blocks_.hand(block);
  }

  IqBlockFanOut blocks_;
  IqSpan span_;
  std::map<std::uint16_t, std::size_t> heard_;
  std::unique_ptr<IqCallRecording> voices_;
};

TEST_F(IqCallRecordingTest, ADemodulatorIsHandedBlocksOnlyWhileItsCallLastsAndServesTheNextCall) {
  handBlock();
  EXPECT_TRUE(heard_.empty());
  event(start(2, "851.1125"));
  handBlock();
  EXPECT_EQ(heard_[2], 480u) << "a block's audio at 48 kHz";
  event(testing::callEndEvent(2, 100));
  handBlock();
  EXPECT_EQ(heard_[2], 480u);
  EXPECT_TRUE(blocks_.empty());
  event(start(3, "851.1375"));
  event(start(2, "851.1125"));
  handBlock();
  EXPECT_EQ(heard_[3], 480u);
  EXPECT_EQ(heard_[2], 960u);
  EXPECT_EQ(voices_->demodulators(), 2u) << "the first call's demodulator serves the next";
  voices_->finish();
  EXPECT_TRUE(blocks_.empty());
}

TEST_F(IqCallRecordingTest, CallsOutsideTheSpanOrWithoutAFrequencyAreCountedAndNamed) {
  struct Case {
    std::int64_t channel;
    const char* frequency;
  };
  for (const Case& call : {Case{4, "853.5000"}, Case{9, "0x009"}, Case{4, "849.0000"}, Case{2, "851.1125"}}) {
    event(start(call.channel, call.frequency));
    event(testing::callEndEvent(call.channel, 100));
  }
  EXPECT_EQ(voices_->dropped(), 3u);
  EXPECT_STREQ(voices_->droppedField(), "record_outside_span");
  EXPECT_EQ(voices_->dropNotice(3), "3 calls outside the span not recorded (LCN 4, 9)");
  EXPECT_TRUE(heard_.empty());
}

}  // namespace
}  // namespace zembrix
