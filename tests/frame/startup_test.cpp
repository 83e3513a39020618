#include "frame/startup.h"

#include <gtest/gtest.h>

#include <string>

#include "decode/capture.h"
#include "doubles/fake_machine.h"
#include "frame/program.h"
#include "platform/common/settings.h"
#include "serial/com_port.h"

namespace zembrix {
namespace {

class StartupPortsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings().reset();
    // The receiver's start-up commands wait for an empty transmitter.
    for (int com = 1; com <= 4; ++com) pc.bus.hold(static_cast<std::uint16_t>(comPortAddress(com).baseAddress + 5), 0x60);
  }
  void TearDown() override { ProgramTeardown().run(); }
  testing::FakeMachine pc;
};

TEST_F(StartupPortsTest, OnePortForBothWhenTheyNameTheSameCom) {
  Configuration config;
  config.receiverComNumber = config.slicerComNumber = 2;
  setUpPorts(config);
  EXPECT_EQ(slicerPort, receiverPort);
  EXPECT_EQ(slicerPort->portNumber(), 2);
  EXPECT_EQ(pc.vectors.vector(0x0B), programCapture().handler());
}

TEST_F(StartupPortsTest, SeparateSlicerPortStartsCaptureOnItsOwnIrq) {
  Configuration config;
  config.receiverComNumber = 2;
  config.slicerComNumber = 1;
  config.trackScan = "NONE";
  config.trackScanSet = true;
  setUpPorts(config);
  EXPECT_NE(slicerPort, receiverPort);
  EXPECT_EQ(pc.vectors.vector(0x0C), programCapture().handler());
  EXPECT_EQ(pc.vectors.vector(0x0B), nullptr);
  EXPECT_EQ(settings().scanTypeEnv, "None");
  EXPECT_NE(scannerObject, nullptr);
}

TEST_F(StartupPortsTest, NoSlicerPortMeansNoCapture) {
  Configuration config;
  config.slicerComNumber = 0;
  setUpPorts(config);
  ASSERT_NE(slicerPort, nullptr);
  EXPECT_FALSE(slicerPort->present());
  EXPECT_TRUE(pc.memory.locked.empty());
  EXPECT_EQ(pc.vectors.vector(0x0C), nullptr);
}

TEST(PortUseTest, AReceiverOnTheNetworkOpensNoSerialPortForItsBytes) {
  struct Case {
    const char* trackScan;  // nullptr: not set
    int receiverCom, slicerCom, com;
    bool slicerPin, receiverBytes;
  };
  const Case cases[] = {
      {nullptr, 1, 1, 1, true, true},
      {"AR8000", 2, 1, 2, false, true},
      {"RIGCTL", 1, 1, 1, true, false},
      {"RIGCTL", 1, 2, 1, false, false},
      {"RIGCTL", 1, 2, 2, true, false},
      {"AR8000", 1, 2, 3, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.trackScan ? c.trackScan : "unset") + " COM" + std::to_string(c.com));
    Configuration config;
    config.trackScanSet = c.trackScan != nullptr;
    config.trackScan = c.trackScan ? c.trackScan : "";
    config.receiverComNumber = c.receiverCom;
    config.slicerComNumber = c.slicerCom;
    const PortUse use = portUseOf(c.com, config);
    EXPECT_EQ(use.slicerPin, c.slicerPin);
    EXPECT_EQ(use.receiverBytes, c.receiverBytes);
  }
}

}  // namespace
}  // namespace zembrix
