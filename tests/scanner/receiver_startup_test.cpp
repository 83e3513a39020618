// The receiver as start-up builds it from the configuration.
#include <gtest/gtest.h>

#include "doubles/fake_console.h"
#include "doubles/scanner_loopback_listener.h"
#include "doubles/scanner_wire_log.h"
#include "doubles/scoped_environment.h"
#include "frame/program.h"
#include "frame/startup.h"
#include "platform/common/notices.h"
#include "platform/common/settings.h"
#include "scanner/rigctl_scanner.h"

namespace zembrix {
namespace {

using namespace std::string_literals;

constexpr int com2 = 0x2F8;

class ReceiverStartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings().reset();
    pc.bus.hold(com2 + 5, 0x60);
    config.receiverComNumber = 2;
    config.slicerComNumber = 0;
    config.trackScanSet = true;
  }
  void TearDown() override {
    ProgramTeardown().run();
    takeNotices();
  }

  testing::FakeMachine pc;
  testing::ScopedEnvironment env{{"TRACKSCANHOST", nullptr}};
  Configuration config;
};

TEST_F(ReceiverStartupTest, TheModelStartsOnItsPortAndGetsTheParkFrequency) {
  config.trackScan = "r7000";
  config.parkEnabled = true;
  config.parkLabel = "cdv854.0000";
  setUpPorts(config);
  ASSERT_NE(scannerObject, nullptr);
  EXPECT_EQ(settings().scanTypeEnv, "R7000");
  EXPECT_EQ(scannerObject->port, receiverPort);
  EXPECT_EQ(scannerObject->parkLabel, "cdv854.0000");
  EXPECT_EQ(scannerObject->parkEnabled, 1);

  pc.bus.accesses.clear();
  scannerObject->park();
  EXPECT_EQ(testing::wireBytes(pc.bus, com2), "\xFE\xFE\x08\xE0\x05\x00\x00\x00\x54\x08\xFD"s);
}

TEST_F(ReceiverStartupTest, WithoutAParkFrequencyParkingSendsNothing) {
  config.trackScan = "AR8000";
  setUpPorts(config);
  EXPECT_EQ(scannerObject->parkEnabled, 0);
  pc.bus.accesses.clear();
  scannerObject->park();
  EXPECT_EQ(testing::wireBytes(pc.bus, com2), "");
}

TEST_F(ReceiverStartupTest, RigctlConnectsToTrackScanHost) {
  testing::LoopbackListener peer;
  ASSERT_TRUE(peer.bound());
  env.set("TRACKSCANHOST", peer.address().c_str());
  config.trackScan = "RIGCTL";
  config.parkEnabled = true;
  config.parkLabel = "cdv854.0000";
  setUpPorts(config);
  EXPECT_EQ(settings().scanTypeEnv, "RIGCTL");
  ASSERT_NE(dynamic_cast<Rigctl*>(scannerObject), nullptr);
  ASSERT_TRUE(peer.accept()) << "connected at start-up, by its own thread";
  scannerObject->park();
  EXPECT_EQ(peer.readLines(1), "F 854000000\n");
}

TEST_F(ReceiverStartupTest, AMalformedTrackScanHostIsFatal) {
  env.set("TRACKSCANHOST", "localhost");
  config.trackScan = "RIGCTL";
  testing::FakeConsole console;
  int code = -1;
  try {
    setUpPorts(config);
  } catch (const testing::ProgramExit& exit) {
    code = exit.code;
  }
  EXPECT_EQ(code, 1);
  EXPECT_EQ(console.output(), "\r\nTRACKSCANHOST=localhost is host:port!\r\nhit return...\r\n");
}

TEST_F(ReceiverStartupTest, ASerialModelNeverReadsTrackScanHost) {
  env.set("TRACKSCANHOST", "localhost");
  config.trackScan = "AR8000";
  setUpPorts(config);
  EXPECT_EQ(settings().scanTypeEnv, "AR8000");
}

}  // namespace
}  // namespace zembrix
