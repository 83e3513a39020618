// A generated scene followed end to end, each channel's demodulator played by
// a tone of its own fed between the events: every call of the scene gives one
// recording, simultaneous calls simultaneous files, each with its channel's
// tone and its call's length. And the followed receiver's audio over UDP.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>

#include "doubles/audio_scripted_source.h"
#include "doubles/call_recorder_fixture.h"
#include "doubles/ui_screen_test.h"
#include "doubles/udp_sender.h"
#include "pipeline/audio_decoding.h"
#include "pipeline/recording_follower.h"
#include "pipeline/voice_audio_feed.h"
#include "platform/common/notices.h"
#include "synth/audio_synth.h"
#include "synth/frame_synth.h"
#include "synth/scenes.h"

namespace zembrix {
namespace {

constexpr std::uint32_t startTime = 1700000000;
using testing::callEndEvent;
using testing::callStartEvent;

// Under the recordings' 3 kHz low-pass for all of a site's channels.
double toneOf(std::int64_t channel) { return 300.0 + 90.0 * static_cast<double>(channel); }

// Between two events each channel with a call on it is fed its tone for the
// time between them, as a demodulator of each channel would; then the event goes on.
class ChannelVoices : public EventSink {
 public:
  ChannelVoices(CallRecorder& recorder, const RecordingFollower*& follower) : recorder_(recorder), follower_(follower) {}

  void publish(const TrackerEvent& event) override {
    std::int64_t nowMs = follower_->nowMs();
    // The scene goes far faster than live: the writer catches up before more audio comes, so none is dropped.
    recorder_.waitUntilWritten();
    for (auto& [channel, fed] : fed_) {
      auto until = static_cast<std::size_t>((nowMs - startMs_[channel]) * testing::voiceRateHz / 1000);
      while (fed < until) {
        std::vector<std::int16_t> block =
            testing::tone(toneOf(channel), std::min(testing::blockSamples, until - fed), fed);
        fed += block.size();
        recorder_.audio(static_cast<std::uint16_t>(channel), block);
      }
    }
    std::int64_t channel = testing::numberOf(event, "channel");
    if (event.kind == EventKind::callEnd) {
      fed_.erase(channel);
      ended.push_back({testing::numberOf(event, "target"), channel, testing::numberOf(event, "duration_ms")});
    }
    if (event.kind == EventKind::callStart) {
      fed_[channel] = 0;
      startMs_[channel] = nowMs;
    }
    const std::string line;
    recorder_.deliver(StampedEvent{event, nowMs, follower_->dispatcher().currentSiteId().value_or(0), line});
  }

  struct Ended {
    std::int64_t target;
    std::int64_t channel;
    std::int64_t durationMs;
  };
  std::vector<Ended> ended;  // in the order the calls ended, as the recordings are finished

 private:
  CallRecorder& recorder_;
  const RecordingFollower*& follower_;
  std::map<std::int64_t, std::size_t> fed_;
  std::map<std::int64_t, std::int64_t> startMs_;
};

class RecordedSceneTest : public testing::ScreenTest {
 protected:
  void TearDown() override {
    takeNotices();
    ScreenTest::TearDown();
  }
  testing::IdsTempDir dir;
};

TEST_F(RecordedSceneTest, EveryCallOfABusySceneIsOneRecordingWithItsChannelsToneAndItsLength) {
  dir.write("0005Sys.txt", "Demo County Site\nPLAN=8\n   851.0125,1\n");
  testing::SceneRecorder scene(dir.folder());
  CallRecorder& recorder = scene.recorder;
  const std::vector<RecordedCall>& recorded = scene.recorded;
  const RecordingFollower* follower = nullptr;
  ChannelVoices voices(recorder, follower);
  {
    std::vector<SynthFrame> frames = framesForSeconds(findScene("busy")->frames, 20, 9600);
    std::vector<SynthFrame> quiet = framesForSeconds(findScene("site")->frames, 12, 9600);
    frames.insert(frames.end(), quiet.begin(), quiet.end());
    appendClosingFrames(frames);
    AudioSynthOptions audio;
    auto source = std::make_unique<testing::ScriptedAudioSource>(
        synthAudio(synthFrameBits(frames, SiteKind::standard), audio), audio.sampleRateHz);
    RecordingFollower recording(dir.folder(), MaskMode::automatic, startTime);
    follower = &recording;
    recording.sendEventsTo(&voices);
    AudioDecodeSession session(std::move(source), AudioDecodeOptions{"", 9600, 48000, false, MaskMode::automatic},
                               [&](const TimedMessage& timed) { recording.accept(timed); });
    ASSERT_EQ(session.error(), "");
    session.run();
    recording.finish();
  }
  recorder.waitUntilWritten();
  recorder.handOnFinished();

  ASSERT_GE(voices.ended.size(), 20u) << "a busy scene";
  EXPECT_EQ(recorder.dropped(), 0u);
  ASSERT_EQ(recorded.size(), voices.ended.size());
  std::vector<double> tones;
  for (std::int64_t channel = 1; channel <= 30; ++channel) tones.push_back(toneOf(channel));
  for (std::size_t i = 0; i < recorded.size(); ++i) {
    const RecordedCall& call = recorded[i];
    const ChannelVoices::Ended& ended = voices.ended[i];
    SCOPED_TRACE(call.audioPath + " on channel " + std::to_string(ended.channel));
    EXPECT_EQ(call.target, ended.target);
    EXPECT_NEAR(call.lengthSeconds, ended.durationMs / 1000.0, 0.021);
    testing::SoundFileContents file = testing::readSoundFile(call.audioPath);
    ASSERT_TRUE(file.opened);
    EXPECT_NEAR(file.seconds(), call.lengthSeconds, 0.001);
    if (file.seconds() > 0.2) EXPECT_EQ(testing::strongestTone(file.samples, tones, file.rateHz), toneOf(ended.channel));
  }
  // Calls on several channels at once were written at once.
  std::size_t overlapping = 0;
  for (std::size_t i = 1; i < recorded.size(); ++i) {
    overlapping += recorded[i].startTime < recorded[i - 1].stopTime;
  }
  EXPECT_GT(overlapping, 0u);
}

// Takes the feed's samples on to the recorder and says when enough came.
class CountingFeed {
 public:
  explicit CountingFeed(CallRecorder& recorder) : recorder_(recorder) {}
  void take(std::span<const std::int16_t> samples) {
    recorder_.followedAudio(samples);
    std::lock_guard lock(mutex_);
    count_ += samples.size();
    arrived_.notify_all();
  }
  bool waitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return count_ >= count; });
  }

 private:
  CallRecorder& recorder_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::size_t count_ = 0;
};

class FollowedUdpAudioTest : public testing::CallRecorderFixture {};

TEST_F(FollowedUdpAudioTest, TheReceiversUdpAudioIsRecordedAsTheCallItIsTunedTo) {
  start(options());
  VoiceAudioOpened opened = openVoiceAudio("udp:127.0.0.1:0");
  ASSERT_TRUE(opened.source) << opened.error;
  int port = static_cast<UdpAudioSource&>(*opened.source).localPort();
  CountingFeed counting(*recorder);
  VoiceAudioFeed feed(std::move(opened.source), [&](std::span<const std::int16_t> samples) { counting.take(samples); });
  testing::UdpSender sender(port);
  std::size_t sent = 0;
  auto send = [&](double hz, double seconds) {
    auto count = static_cast<std::size_t>(seconds * testing::voiceRateHz);
    for (std::size_t done = 0; done < count; done += 480) {
      std::vector<std::int16_t> block = testing::tone(hz, 480, sent);
      std::vector<float> scaled(block.begin(), block.end());
      for (float& sample : scaled) sample /= 32768.0f;
      ASSERT_TRUE(sender.send(scaled));
      sent += block.size();
      // The socket's buffer holds a few hundred datagrams: wait for the reader now and then.
      if (sent % (testing::voiceRateHz / 5) == 0) ASSERT_TRUE(counting.waitFor(sent));
    }
    ASSERT_TRUE(counting.waitFor(sent));
  };
  event(0, callStartEvent(2, 100));
  event(0, callStartEvent(4, 300));
  event(0, testing::followedCallEvent(2));
  send(700, 1.0);
  event(1000, testing::followedCallEvent(4));
  send(1000, 1.5);
  event(2500, callEndEvent(4, 300));
  event(2500, testing::followedCallEvent(0));
  send(400, 0.5);
  event(3000, callEndEvent(2, 100));
  feed.stop();
  ASSERT_EQ(settle().size(), 2u);
  const std::pair<std::uint32_t, double> expected[] = {{100, 700}, {300, 1000}};
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(finished[i].target, expected[i].first);
    testing::SoundFileContents file = testing::readSoundFile(finished[i].audioPath);
    EXPECT_NEAR(file.seconds(), i == 0 ? 1.0 : 1.5, 0.001);
    EXPECT_EQ(testing::strongestTone(file.samples, {400, 700, 1000}, file.rateHz), expected[i].second);
  }
}

}  // namespace
}  // namespace zembrix
