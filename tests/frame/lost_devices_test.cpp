// Devices that go away while the tracker runs and come back: what the operator
// sees on the response row, and that the work goes on.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <span>

#include "decode/audio_line.h"
#include "decode/capture.h"
#include "decode/control_channel_decoder.h"
#include "doubles/audio_slicer_pc.h"
#include "doubles/fake_keyboard.h"
#include "doubles/scanner_loopback_listener.h"
#include "doubles/scripted_clock.h"
#include "doubles/udp_sender.h"
#include "frame/main_loop.h"
#include "frame/time_of_day.h"
#include "platform/common/notices.h"
#include "platform/common/screen_map.h"
#include "platform/common/settings.h"
#include "platform/devices/audio_source.h"
#include "platform/pc/text_screen.h"
#include "scanner/rigctl_scanner.h"
#include "synth/audio_synth.h"
#include "synth/frame_synth.h"
#include "ui/decoder_status.h"

namespace zembrix {
namespace {

using testing::LoopbackListener;

constexpr std::int64_t oneSecondNs = 1'000'000'000;

class LostDevicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings().reset();
    settings().videoRows = 43;
    screen().setVideoMode(43);
    screen().clear();
    takeNotices();
  }
  void TearDown() override {
    takeNotices();
    screen().setVideoMode(25);
  }

  // One pass of the main loop, then the response row as it shows.
  std::string responseRowAfterAPass() {
    loop.runPass();
    std::string text = screen().rowText(layout::responseRow);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

  testing::FakeKeyboard keyboard;
  MainLoop loop{keyboard, MainLoopStages{}};
};

bool serviceUntil(Rigctl& receiver, const std::function<bool()>& condition) {
  for (int step = 0; step < 100 && !condition(); ++step) receiver.connection().service(100);
  return condition();
}

// The SDR program is restarted: its listener closes, connecting is refused
// for a while, then a new listener takes the same port.
TEST_F(LostDevicesTest, ARigctlPeerThatRestartsIsReconnectedOnTheClockAndShownOnTheResponseRow) {
  auto program = std::make_unique<LoopbackListener>();
  ASSERT_TRUE(program->bound());
  const std::uint16_t port = program->port();
  const std::string label = "RIGCTL 127.0.0.1:" + std::to_string(port);
  testing::ScriptedClock clock;
  Rigctl receiver{*receiverModel("RIGCTL"), NetworkAddress{"127.0.0.1", port}, clock};
  ASSERT_TRUE(program->accept());
  ASSERT_TRUE(serviceUntil(receiver, [&] { return receiver.connection().connected(); }));
  TuneCommand call = receiver.buildTuneCommand("851.0125");
  receiver.tune(&call);
  ASSERT_EQ(program->readLines(1), "F 851012500\n");
  takeNotices();

  program.reset();
  std::vector<std::string> told;
  ASSERT_TRUE(serviceUntil(receiver, [&] {
    for (std::string& notice : takeNotices()) told.push_back(std::move(notice));
    return told.size() >= 2;
  })) << ::testing::PrintToString(told);
  EXPECT_EQ(told, (std::vector<std::string>{label + ": connection closed by peer", label + ": Connection refused"}))
      << "the loss is tried again at once, and refused while the program is down";
  for (int second = 0; second < 3; ++second) {
    clock.advance(oneSecondNs);
    for (int pass = 0; pass < 10; ++pass) receiver.connection().service(0);
  }
  EXPECT_FALSE(receiver.connection().connected());
  EXPECT_EQ(takeNotices(), std::vector<std::string>{}) << "a peer still away is told once, not once per retry";

  LoopbackListener restarted(port);
  ASSERT_TRUE(restarted.bound()) << "port " << port << " was taken meanwhile";
  receiver.connection().service(0);
  EXPECT_FALSE(restarted.hasWaitingClient()) << "retried on the clock, not at every pass";
  clock.advance(oneSecondNs);
  ASSERT_TRUE(serviceUntil(receiver, [&] { return receiver.connection().connected(); }));
  ASSERT_TRUE(restarted.accept());
  EXPECT_EQ(restarted.readLines(1), "F 851012500\n") << "the restarted program is told the call it missed";
  EXPECT_EQ(responseRowAfterAPass(), label + ": connected");
}

// The tracker's audio path on a UDP input: the line, the slicer port's pin on
// the virtual PC, the capture, the ring drained by the main loop into the
// decoder, and the status row refreshed on the loop's clock.
class UdpAudioTest : public LostDevicesTest {
 protected:
  static constexpr std::size_t datagramSamples = 2048;

  void SetUp() override {
    LostDevicesTest::SetUp();
    programCapture().reset();
    AudioInput opened = openAudioSource("udp:127.0.0.1:0", {});
    ASSERT_NE(opened.source, nullptr) << opened.error;
    sender = std::make_unique<testing::UdpSender>(static_cast<UdpAudioSource&>(*opened.source).localPort());
    slicerPc = std::make_unique<testing::AudioSlicerPc>(std::move(opened.source));
    line = &slicerPc->line();

    MainLoopStages stages;
    stages.processSample = [this](EdgeSample sample) { decoder.processSample(sample); };
    stages.timeOfDay = timeOfDayFrom(dayClock, 0, 1700000000);
    stages.periodicRefresh = [this] {
      DecoderStatusInputs inputs;
      inputs.now = loop->now();
      inputs.goodMessages = goodMessages;
      inputs.badMessages = badMessages;
      status.showDecoderStatus("UDP", inputs);
    };
    loop = std::make_unique<MainLoop>(keyboard, stages);
    loop->enter(true);
  }
  void TearDown() override {
    loop.reset();
    slicerPc.reset();
    LostDevicesTest::TearDown();
  }

  // A second of frames, sent one datagram at a time, each read and drained before the next.
  void sendASecondOfFrames() {
    std::vector<SynthFrame> frames;
    for (int i = 0; i < 34; ++i)
      frames.push_back({static_cast<std::uint32_t>(random() & 0x0FFFFFFF), static_cast<std::uint32_t>(random() & 0x0FFFFFFF)});
    std::vector<float> audio = synthAudio(synthFrameBits(frames, SiteKind::standard), AudioSynthOptions{});
    for (std::size_t at = 0; at < audio.size(); at += datagramSamples) {
      std::size_t count = std::min(datagramSamples, audio.size() - at);
      ASSERT_TRUE(sender->send(std::span<const float>(audio).subspan(at, count)));
      samplesSent += count;
      // Loopback delivers at once; the bound only keeps a broken build from hanging.
      for (int reads = 0; samplesRead() < samplesSent && reads < 100; ++reads) line->pumpBlock();
      ASSERT_EQ(samplesRead(), samplesSent);
      loop->runPass();
    }
  }
  std::uint64_t samplesRead() {
    return static_cast<std::uint64_t>((line->sampleClock().nanoseconds() * 48000 + oneSecondNs / 2) / oneSecondNs);
  }
  // Seconds on the loop's clock, then one pass: a status refresh is due. Gives
  // the quality's label and figure.
  std::string qualityAfter(int seconds) {
    dayClock.advance(seconds * oneSecondNs);
    loop->runPass();
    std::string row = screen().rowText(layout::statusRow);
    return row.substr(layout::qualityLabelColumn - 1, 7) + " " + row.substr(layout::qualityFigureColumn - 1, 5);
  }

  std::mt19937 random{5};
  testing::ScriptedClock dayClock;
  std::unique_ptr<testing::UdpSender> sender;
  std::unique_ptr<testing::AudioSlicerPc> slicerPc;
  AudioLine* line = nullptr;
  std::uint32_t goodMessages = 0;
  std::uint32_t badMessages = 0;
  ControlChannelDecoder decoder{9600, [this](const ControlMessage& message) {
                                  ++(message.hasErrors ? badMessages : goodMessages);
                                }};
  DecoderStatusLine status;
  std::unique_ptr<MainLoop> loop;
  std::uint64_t samplesSent = 0;
};

TEST_F(UdpAudioTest, ASenderThatStopsShowsAsNoSignalAndDecodingResumesWhenItComesBack) {
  sendASecondOfFrames();
  EXPECT_EQ(qualityAfter(5).substr(0, 7), "Hi-Qual");
  std::uint32_t beforeTheGap = goodMessages;
  EXPECT_GT(beforeTheGap, 60u);

  for (int reads = 0; reads < 2; ++reads) line->pumpBlock();  // nothing comes
  EXPECT_EQ(samplesRead(), samplesSent);
  EXPECT_EQ(qualityAfter(5), settings().pinHint + "   0.0") << "the next refresh shows the signal gone";
  EXPECT_EQ(goodMessages, beforeTheGap);

  sendASecondOfFrames();
  EXPECT_EQ(qualityAfter(5).substr(0, 7), "Hi-Qual");
  EXPECT_GT(goodMessages, beforeTheGap + 60) << "decoding resumed with the datagrams";
}

}  // namespace
}  // namespace zembrix
