// Devices that go away while the tracker runs and come back: what the operator
// sees on the response row, and that the work goes on.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "doubles/fake_keyboard.h"
#include "doubles/scanner_loopback_listener.h"
#include "doubles/scripted_clock.h"
#include "frame/main_loop.h"
#include "platform/notices.h"
#include "platform/screen_map.h"
#include "platform/settings.h"
#include "platform/text_screen.h"
#include "scanner/rigctl_scanner.h"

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

}  // namespace
}  // namespace zembrix
