#include "frame/main_loop.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "decode/audio_line.h"
#include "doubles/audio_scripted_source.h"
#include "doubles/audio_signal.h"
#include "doubles/audio_slicer_pc.h"
#include "doubles/fake_console.h"
#include "doubles/fake_keyboard.h"
#include "platform/common/notices.h"
#include "platform/common/settings.h"
#include "platform/pc/text_screen.h"

namespace zembrix {
namespace {

class MainLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings().reset();
    settings().videoRows = 43;
    programCapture().reset();
    screen().setVideoMode(43);
    screen().clear();
    stages.processSample = [this](EdgeSample sample) { processed.push_back(sample); };
    stages.periodicRefresh = [this] { ++refreshes; };
    stages.inSync = [this] { return synced; };
    stages.handleKey = [this](int key) {
      keys.push_back(key);
      screen().setTextPosition(42, 17);
    };
    stages.timeOfDay = [this] { return clock; };
  }
  void TearDown() override { screen().setVideoMode(25); }

  // Stores samples as the interrupt handler would.
  void store(int count) {
    EdgeBuffer& ring = programCapture().ring();
    for (int i = 0; i < count; ++i) {
      std::uint32_t index = ring.writeIndex;
      ring.samples[index] = static_cast<EdgeSample>(i & 0x7FFF);
      ring.writeIndex = EdgeBuffer::next(index);
    }
  }

  MainLoopStages stages;
  testing::FakeKeyboard keyboard;
  std::vector<EdgeSample> processed;
  std::vector<int> keys;
  int refreshes = 0;
  bool synced = false;
  std::time_t clock = 1700000000;
};

TEST_F(MainLoopTest, EntryRefusesNoReceiverAndASmallScreen) {
  struct Case {
    bool scanner;
    int rows;
    const char* message;
  };
  const Case cases[] = {{false, 43, "Could not create scanner object!"}, {true, 42, "need 43 row mode!"}};
  for (const Case& c : cases) {
    settings().videoRows = static_cast<std::uint16_t>(c.rows);
    testing::FakeConsole console;
    MainLoop loop(keyboard, stages);
    int code = -1;
    try {
      loop.enter(c.scanner);
    } catch (const testing::ProgramExit& exit) {
      code = exit.code;
    }
    EXPECT_EQ(code, 1);
    EXPECT_NE(screen().rowText(11).find(c.message), std::string::npos) << screen().rowText(11);
  }
}

TEST_F(MainLoopTest, EntrySkipsWhatWasCapturedDuringStartUp) {
  store(10);
  MainLoop loop(keyboard, stages);
  loop.enter(true);
  store(3);
  loop.runPass();
  EXPECT_EQ(processed, (std::vector<EdgeSample>{0, 1, 2}));
}

TEST_F(MainLoopTest, AtMost8192SamplesAPassAndTheRestCountsAsLost) {
  MainLoop loop(keyboard, stages);
  loop.enter(true);
  store(8192);
  loop.runPass();
  EXPECT_EQ(processed.size(), 8192u);
  EXPECT_EQ(loop.dataLost(), 0u);

  // Samples keep arriving while the pass drains: one more for each of the first 100.
  processed.clear();
  stages.processSample = [this](EdgeSample sample) {
    processed.push_back(sample);
    if (processed.size() <= 100) store(1);
  };
  MainLoop busy(keyboard, stages);
  busy.enter(true);
  store(8100);
  busy.runPass();
  EXPECT_EQ(processed.size(), 8192u);
  EXPECT_EQ(busy.dataLost(), 1u);
  busy.runPass();
  EXPECT_EQ(processed.size(), 8200u) << "the next pass drains the rest";
  EXPECT_EQ(busy.dataLost(), 1u);
}

TEST_F(MainLoopTest, PeriodicRefreshOnTheFirstPassThenFiveSecondsApart) {
  MainLoop loop(keyboard, stages);
  loop.enter(true);
  loop.runPass();
  EXPECT_EQ(refreshes, 1);
  clock += 4;
  for (int pass = 0; pass < 70000; ++pass) loop.runPass();
  EXPECT_EQ(refreshes, 1) << "less than 5 seconds since the last refresh";
  clock += 1;
  loop.runPass();
  EXPECT_EQ(refreshes, 2);
  loop.runPass();
  EXPECT_EQ(refreshes, 2);
}

TEST_F(MainLoopTest, EndOfInputRefreshesOnceMoreAfterTheLastSamples) {
  bool ended = false;
  std::vector<std::size_t> processedAtRefresh;
  stages.inputEnded = [&] { return ended; };
  stages.periodicRefresh = [&] { processedAtRefresh.push_back(processed.size()); };
  // The last samples keep arriving while a pass drains, so they take two passes.
  stages.processSample = [this](EdgeSample sample) {
    processed.push_back(sample);
    if (processed.size() <= 300) store(1);
  };
  MainLoop loop(keyboard, stages);
  loop.enter(true);
  loop.runPass();
  // A recording's clock stops with it, less than 5 seconds after the last refresh.
  clock += 2;
  store(8000);
  ended = true;
  loop.runPass();
  EXPECT_EQ(processedAtRefresh, std::vector<std::size_t>{0}) << "samples still wait in the ring";
  loop.runPass();
  EXPECT_EQ(processedAtRefresh, (std::vector<std::size_t>{0, 8300}));
  for (int pass = 0; pass < 10; ++pass) loop.runPass();
  EXPECT_EQ(processedAtRefresh.size(), 2u) << "once";
}

TEST_F(MainLoopTest, InputThatGoesOnGetsNoExtraRefresh) {
  stages.inputEnded = [] { return false; };
  MainLoop loop(keyboard, stages);
  loop.enter(true);
  loop.runPass();
  clock += 2;
  for (int pass = 0; pass < 10; ++pass) loop.runPass();
  EXPECT_EQ(refreshes, 1);
}

TEST_F(MainLoopTest, FrameIndicatorFollowsSyncWhenSwitchedOn) {
  MainLoop loop(keyboard, stages);
  loop.enter(true);
  synced = true;
  for (int pass = 0; pass < 16; ++pass) loop.runPass();
  EXPECT_EQ(screen().cell(1, 52).character, ' ') << "off: nothing drawn";

  settings().frameIndicator = true;
  for (int pass = 0; pass < 8; ++pass) loop.runPass();
  EXPECT_EQ(screen().cell(1, 52), (ScreenCell{'@', 7}));
  synced = false;
  for (int pass = 0; pass < 8; ++pass) loop.runPass();
  EXPECT_EQ(screen().cell(1, 52).character, '_');
}

// Switching it off blanks its cells, so switching it on draws it whatever it showed last.
TEST_F(MainLoopTest, FrameIndicatorIsDrawnAfreshEachTimeItIsSwitchedOn) {
  MainLoop loop(keyboard, stages);
  loop.enter(true);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    settings().frameIndicator = true;
    for (int pass = 0; pass < 8; ++pass) loop.runPass();
    EXPECT_EQ(screen().cell(1, 52).character, '_') << "out of sync from the start";
    settings().frameIndicator = false;
    screen().setTextPosition(1, 52);
    screen().writeText(" ");
    for (int pass = 0; pass < 8; ++pass) loop.runPass();
  }
}

TEST_F(MainLoopTest, CursorReturnsWhereTheKeyHandlerLeftIt) {
  MainLoop loop(keyboard, stages);
  loop.enter(true);
  keyboard.keys = {0, 72, 'q'};
  loop.runPass();
  EXPECT_EQ(keys, (std::vector<int>{0}));
  screen().setTextPosition(5, 5);  // a display elsewhere moved it
  loop.runPass();
  loop.runPass();
  EXPECT_EQ(keys, (std::vector<int>{0, 72, 'q'}));
  screen().setTextPosition(1, 1);
  loop.runPass();
  EXPECT_EQ(screen().row(), 42);
  EXPECT_EQ(screen().column(), 17);
}

// A device lost between two passes is told on the response row by the pass that finds it.
TEST_F(MainLoopTest, DevicesAreLookedAfterEveryPassAndTheirNoticesShowOnTheResponseRow) {
  takeNotices();
  int looks = 0;
  stages.serviceDevices = [&] {
    if (++looks == 3) postNotice("COM2 (/dev/ttyUSB0): device gone (Input/output error), waiting for it");
  };
  MainLoop loop(keyboard, stages);
  loop.enter(true);
  for (int pass = 0; pass < 3; ++pass) loop.runPass();
  EXPECT_EQ(looks, 3) << "looked after on every pass, not only at the periodic refresh";
  EXPECT_EQ(screen().rowText(43).substr(0, 70),
            "COM2 (/dev/ttyUSB0): device gone (Input/output error), waiting for it ");
}

// The tracker's audio path: the line pumps on a thread of its own into the
// ring, while the loop drains it on the test's thread.
class PumpedAudioTest : public MainLoopTest {
 protected:
  void SetUp() override {
    MainLoopTest::SetUp();
    testing::AudioSignalOptions options;
    // Random bits long before the first sync: the slicer holds their crossings
    // back and hands them over at once, more than the ring holds.
    std::vector<float> audio = testing::nrzAudio(testing::framedBits(20, 7, 20000), options);
    AudioSlicer slicer(options.sampleRateHz, options.bitRate, [this](double, bool pinSet) {
      pinChanges += pinSet != pinSet_;
      pinSet_ = pinSet;
    });
    slicer.process(std::span<const float>(audio));
    slicer.finish();
    ASSERT_GT(pinChanges, 1.5 * EdgeBuffer::entries);

    auto source = std::make_unique<testing::ScriptedAudioSource>(audio, options.sampleRateHz, true);
    slicerPc = std::make_unique<testing::AudioSlicerPc>(std::move(source), options.bitRate);
    line = &slicerPc->line();
    line->waitForRoomIn(&programCapture().room());
  }
  void TearDown() override {
    slicerPc.reset();
    MainLoopTest::TearDown();
  }

  // Until the line is held back by a full ring, or has run to its end.
  void waitUntilHeldBack() {
    while (!line->ended() && !programCapture().ring().full()) std::this_thread::yield();
  }

  std::size_t pinChanges = 0;
  bool pinSet_ = false;
  std::unique_ptr<testing::AudioSlicerPc> slicerPc;
  AudioLine* line = nullptr;
};

TEST_F(PumpedAudioTest, LineRunningAheadOfTheLoopWaitsForItAndLosesNothing) {
  MainLoop loop(keyboard, stages);
  loop.enter(true);
  line->startPumping();
  waitUntilHeldBack();
  ASSERT_FALSE(line->ended()) << "the line ran past a full ring";
  EdgeBuffer& ring = programCapture().ring();
  while (!line->ended() || ring.readIndex != ring.writeIndex.load(std::memory_order_acquire))
    if (!loop.runPass()) std::this_thread::yield();
  EXPECT_EQ(processed.size(), pinChanges);
  EXPECT_EQ(ring.overruns, 0u);
}

TEST_F(PumpedAudioTest, StoppingThePumpEndsItsWaitForRoom) {
  MainLoop loop(keyboard, stages);
  loop.enter(true);
  line->startPumping();
  waitUntilHeldBack();
  ASSERT_FALSE(line->ended());
  line->stopPumping();  // would never return if the wait went on
  EXPECT_FALSE(line->pumping());
}

}  // namespace
}  // namespace zembrix
