// Time of day in the tracker: live audio follows the real clock, a recording
// its own samples; and what row 1 shows when a sender stops or a recording ends.
#include "frame/time_of_day.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "decode/audio_line.h"
#include "decode/capture.h"
#include "decode/control_channel_decoder.h"
#include "doubles/audio_scripted_source.h"
#include "doubles/audio_signal.h"
#include "doubles/audio_slicer_pc.h"
#include "doubles/fake_keyboard.h"
#include "doubles/scripted_clock.h"
#include "frame/main_loop.h"
#include "platform/common/settings.h"
#include "platform/devices/audio_source.h"
#include "platform/pc/text_screen.h"
#include "synth/frame_synth.h"
#include "ui/decoder_status.h"

namespace zembrix {
namespace {

constexpr std::time_t startTime = 1700000000;
constexpr double rateHz = 48000;

// Seconds of frames of random words, as discriminator audio at 9600 bit/s.
std::vector<float> siteAudio(double seconds) {
  std::mt19937 random(3);
  std::vector<SynthFrame> frames(static_cast<std::size_t>(seconds * 9600 / 288));
  auto word = [&random] { return static_cast<std::uint32_t>(random() & 0x0FFFFFFF); };
  for (SynthFrame& frame : frames) frame = {word(), word()};
  BitVector bits = synthFrameBits(frames, SiteKind::standard);
  return testing::nrzAudio(std::vector<int>(bits.begin(), bits.end()), testing::AudioSignalOptions{});
}

// The tracker's path, put together as start-up does: the audio line drives
// COM1's pin on the virtual PC, capture fills the ring, the main loop drains
// it into the decoder and refreshes row 1 at the time of day it is given.
class TrackerPath {
 public:
  explicit TrackerPath(std::unique_ptr<AudioSource> source) {
    settings().reset();
    settings().videoRows = 43;
    programCapture().reset();
    screen().setVideoMode(43);
    screen().clear();
    slicerPc = std::make_unique<testing::AudioSlicerPc>(std::move(source));
    audio = &slicerPc->line();

    MainLoopStages stages;
    stages.processSample = [this](EdgeSample sample) { decoder.processSample(sample); };
    stages.timeOfDay = timeOfDayFrom(timeOfDayClock(audio, steady), 0, startTime);
    stages.inputEnded = [this] { return audio->ended(); };
    stages.periodicRefresh = [this] {
      DecoderStatusInputs inputs;
      inputs.now = loop->now();
      inputs.goodMessages = decoder.goodMessages();
      inputs.badMessages = decoder.badMessages();
      inputs.inputEnded = audio->ended();
      status.showDecoderStatus("PCR1000", inputs);
      refreshTimes.push_back(loop->now() - startTime);
      qualityWords.push_back(screen().rowText(1).substr(60, 7));
    };
    loop = std::make_unique<MainLoop>(keyboard, std::move(stages));
    loop->enter(true);
  }
  ~TrackerPath() {
    slicerPc.reset();
    screen().setVideoMode(25);
    settings().reset();
  }

  // A live sender, until it stops: the samples come at the pace of the real
  // clock. (The scripted source has nothing on every third read while it sends.)
  void sendAll() {
    for (int emptyReads = 0; emptyReads < 2;) {
      const std::int64_t before = audio->sampleClock().nanoseconds();
      audio->pumpBlock();
      emptyReads = audio->sampleClock().nanoseconds() == before ? emptyReads + 1 : 0;
      steady.now = std::max(steady.now, audio->sampleClock().nanoseconds());
      loop->runPass();
    }
  }
  // Nothing comes; the real clock goes on.
  void silence(double seconds) {
    const std::int64_t until = steady.now + static_cast<std::int64_t>(seconds * 1e9);
    while (steady.now < until) {
      audio->pumpBlock();
      steady.advance(100'000'000);
      loop->runPass();
    }
  }

  testing::ScriptedClock steady;
  testing::FakeKeyboard keyboard;
  std::unique_ptr<testing::AudioSlicerPc> slicerPc;
  AudioLine* audio = nullptr;
  ControlChannelDecoder decoder{9600, nullptr, MaskMode::none};
  DecoderStatusLine status;
  std::unique_ptr<MainLoop> loop;
  std::vector<std::time_t> refreshTimes;  // seconds from the start
  std::vector<std::string> qualityWords;  // row 1, columns 61-67, after each refresh
};

TEST(TimeOfDayTest, LiveSenderThatStopsShowsAsGoneWhileTimeGoesOn) {
  auto source = std::make_unique<testing::ScriptedAudioSource>(siteAudio(7.0), rateHz, true);
  source->keepOpen();
  TrackerPath path(std::move(source));
  path.sendAll();
  EXPECT_EQ(path.steady.now / 100'000'000, 69) << "the sender stops at 6.9 s";
  path.silence(15.0);

  EXPECT_EQ(path.loop->now(), startTime + 21) << "the day goes on while the sender is silent";
  EXPECT_LT(path.audio->sampleClock().nanoseconds(), 7'100'000'000);
  // Refreshes 5 s apart; the one at 10 s counts messages from before the
  // stop. The next, the first after a whole interval of silence, shows the
  // hint of a pin that does not move.
  EXPECT_EQ(path.refreshTimes, (std::vector<std::time_t>{0, 5, 10, 15, 20}));
  EXPECT_EQ(path.qualityWords,
            (std::vector<std::string>{"Please ", "Hi-Qual", "Hi-Qual", "WantCTS", "WantCTS"}));
  EXPECT_EQ(screen().rowText(1).substr(73, 5), "  0.0");
  EXPECT_EQ(screen().cell(1, 61).attribute, settings().errorColour);
}

TEST(TimeOfDayTest, RecordingKeepsItsSampleClockAndShowsItsFiguresAtTheEnd) {
  const std::filesystem::path clip =
      std::filesystem::path(ZEMBRIX_TESTDATA_DIR) / "edacs/dsd-neo/derived/edacs_discriminator_48k.wav";
  if (!std::filesystem::exists(clip)) GTEST_SKIP() << "recording not here: " << clip;
  AudioInput opened = openAudioSource(clip.string(), AudioOptions{});
  ASSERT_NE(opened.source, nullptr) << opened.error;
  TrackerPath path(std::move(opened.source));
  // Read far faster than it plays; the real clock moves on regardless.
  while (path.audio->pumpBlock()) path.loop->runPass();
  for (int pass = 0; pass < 3; ++pass) {
    path.steady.advance(10'000'000'000);
    path.loop->runPass();
  }

  // 95999 samples: the day has moved one whole second when the clip ends.
  EXPECT_EQ(path.loop->now(), startTime + 1) << "the day follows the samples of a recording";
  EXPECT_EQ(path.refreshTimes, (std::vector<std::time_t>{0, 1}));
  EXPECT_EQ(path.qualityWords.back(), "Ended  ");
  // Every message good but two the first sync hands over from the bits before it.
  EXPECT_EQ(path.decoder.goodMessages(), 132u);
  EXPECT_EQ(path.decoder.badMessages(), 2u);
  EXPECT_EQ(screen().rowText(1).substr(73, 6), " 98.5%");
}

}  // namespace
}  // namespace zembrix
