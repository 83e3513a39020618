#include <gtest/gtest.h>

#include <algorithm>

#include "doubles/fake_console.h"
#include "doubles/fake_keyboard.h"
#include "doubles/fake_machine.h"
#include "doubles/scanner_wire_log.h"
#include "frame/main_loop.h"
#include "frame/program.h"
#include "platform/common/settings.h"
#include "platform/pc/fatal.h"
#include "platform/pc/text_screen.h"
#include "scanner/receiver_models.h"
#include "serial/com_port.h"

namespace zembrix {
namespace {

using testing::FakeMachine;

void slicerHandler() {}
void biosHandler() {}

int countWrites(const testing::FakePortBus& bus, std::uint16_t port, std::uint8_t value) {
  int count = 0;
  for (const auto& access : bus.writes()) count += access.port == port && access.value == value;
  return count;
}

TEST(TeardownTest, SharedPortIsDestroyedOnceAndTheScreenIsGivenBack) {
  FakeMachine pc;
  pc.vectors.setVector(0x0C, &biosHandler);
  settings().savedBackground = 3;
  receiverPort = slicerPort = new ComPort(1);
  slicerPort->hookInterrupt(&slicerHandler);
  scannerObject = new NOSCANNER();
  screen().setVideoMode(43);
  screen().setCursorShape(TextScreen::hiddenCursor);
  screen().setWrap(false);
  pc.bus.accesses.clear();

  ProgramTeardown teardown;
  teardown.run();
  EXPECT_EQ(countWrites(pc.bus, 0x3F9, 0x00), 1) << "the shared port is destroyed once";
  EXPECT_EQ(pc.vectors.vector(0x0C), &biosHandler);
  EXPECT_EQ(receiverPort, nullptr);
  EXPECT_EQ(slicerPort, nullptr);
  EXPECT_EQ(scannerObject, nullptr);
  EXPECT_EQ(screen().rows(), 25);
  EXPECT_EQ(screen().cursorShape(), TextScreen::normalCursor);
  EXPECT_TRUE(screen().wrap());
  EXPECT_EQ(screen().background(), 3);

  screen().setVideoMode(43);
  pc.bus.accesses.clear();
  teardown.run();
  EXPECT_TRUE(pc.bus.accesses.empty()) << "the second call tears nothing down";
  EXPECT_EQ(screen().rows(), 25) << "but gives the screen back again";
  settings().reset();
}

TEST(TeardownTest, SeparatePortsReceiverFirst) {
  FakeMachine pc;
  receiverPort = new ComPort(2);
  slicerPort = new ComPort(1);
  pc.bus.accesses.clear();
  ProgramTeardown().run();
  std::vector<testing::PortAccess> writes = pc.bus.writes();
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.front(), testing::writeOf(0x2F9, 0x00));
  EXPECT_EQ(countWrites(pc.bus, 0x3F9, 0x00), 1);
}

TEST(TeardownTest, ReceiverHearsItsReleaseBeforeItsPortCloses) {
  FakeMachine pc;
  pc.bus.hold(0x3FD, 0x60);  // transmitter ready
  receiverPort = new ComPort(1);
  scannerObject = new TableScanner(*receiverModel("AR8000"), receiverPort, 9600);
  pc.bus.accesses.clear();
  ProgramTeardown().run();
  EXPECT_EQ(testing::wireBytes(pc.bus, 0x3F8), "EX\r");
  std::vector<testing::PortAccess> writes = pc.bus.writes();
  auto closing = std::find(writes.begin(), writes.end(), testing::writeOf(0x3F9, 0x00));
  ASSERT_NE(closing, writes.end());
  EXPECT_EQ(std::find_if(closing, writes.end(), [](const auto& w) { return w.port == 0x3F8; }), writes.end())
      << "the port closes after the release";
  EXPECT_EQ(scannerObject, nullptr);
}

// The screen that showed a fatal message is gone after Enter; standard error
// keeps the message, once, with what the operator can do about it.
TEST(TeardownTest, AFatalMessageFromTheScreenStaysInTheTerminalHistory) {
  FakeMachine pc;
  testing::FakeConsole console;
  testing::FakeKeyboard keyboard;
  screen().setVideoMode(43);
  settings().videoRows = 20;
  MainLoop loop(keyboard, MainLoopStages{});
  EXPECT_THROW(loop.enter(true), testing::ProgramExit);
  EXPECT_EQ(console.errors(), "") << "nothing before the terminal is given back";

  ProgramTeardown teardown;
  teardown.run();
  EXPECT_EQ(console.errors(),
            "zembrix: need 43 row mode! (this terminal gives 20 rows; make it at least 43 rows by 80 columns)\n");
  teardown.run();
  EXPECT_EQ(std::count(console.errors().begin(), console.errors().end(), '\n'), 1) << "said once";
  settings().reset();
}

TEST(TeardownTest, AFatalMessageOnTheConsoleIsNotRepeated) {
  FakeMachine pc;
  testing::FakeConsole console;
  screen().setVideoMode(25);
  EXPECT_THROW(fatal("Could not create comport object"), testing::ProgramExit);
  ProgramTeardown().run();
  EXPECT_EQ(console.errors(), "") << "standard output already holds it";
  EXPECT_NE(console.output().find("Could not create comport object!"), std::string::npos);
}

}  // namespace
}  // namespace zembrix
