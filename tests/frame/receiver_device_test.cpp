// The receiver's serial adapter as start-up opens it: not plugged in at start,
// plugged in later, unplugged and plugged in again. The adapter is a
// pseudo-terminal behind a link, as udev names one.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "doubles/pseudo_terminal.h"
#include "doubles/scoped_environment.h"
#include "doubles/scripted_clock.h"
#include "frame/program.h"
#include "frame/startup.h"
#include "platform/common/notices.h"
#include "platform/common/settings.h"
#include "platform/devices/reopening_line.h"
#include "platform/pc/machine.h"
#include "platform/pc/virtual_pc.h"
#include "scanner/scanner.h"

namespace zembrix {
namespace {

namespace fs = std::filesystem;
using testing::PseudoTerminal;
using Bytes = PseudoTerminal::Bytes;

struct Receiver {
  const char* model;
  std::string startUp;  // what a switched-on receiver is sent
  speed_t speed;        // the line's speed after it
};
void PrintTo(const Receiver& receiver, std::ostream* out) { *out << receiver.model; }

class ReceiverDeviceTest : public ::testing::TestWithParam<Receiver> {
 protected:
  void SetUp() override {
    takeNotices();
    settings().reset();
    dir = fs::temp_directory_path() / ("zembrix-receiver-device-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    link = (dir / "ttyUSB0").string();
    env.set("TRACKCOM2", link.c_str());
    previous = machine();
    machine() = Machine{&pc, &pc, &pc};
    config.receiverComNumber = 2;
    config.slicerComNumber = 0;
    config.trackScanSet = true;
    config.parkEnabled = true;
    config.parkLabel = "cdv854.0000";
    config.trackScan = GetParam().model;
  }
  void TearDown() override {
    ProgramTeardown().run();
    machine() = previous;
    fs::remove_all(dir);
    takeNotices();
  }

  // Plugs the adapter in and lets the port find it.
  std::unique_ptr<PseudoTerminal> plugIn() {
    auto adapter = std::make_unique<PseudoTerminal>();
    if (adapter->ready()) fs::create_symlink(adapter->path(), link);
    lookForDevices();
    return adapter;
  }
  void unplug(std::unique_ptr<PseudoTerminal>& adapter) {
    adapter.reset();
    fs::remove(link);
    lookForDevices();
  }
  void lookForDevices() {
    clock.advance(ReopeningLine::retryNs);
    pc.serviceLines();
  }
  std::string notice(const std::string& what) { return "COM2 (" + link + "): " + what; }

  fs::path dir;
  std::string link;
  testing::ScopedEnvironment env{{"TRACKSCANHOST", nullptr}};
  testing::ScriptedClock clock;
  Configuration config;
  VirtualPc pc{clock, [this](int com) { return openComTty(com, config, clock, clock); }};
  Machine previous;
};

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST_P(ReceiverDeviceTest, AnAdapterPluggedInLateOrAgainStartsTheReceiverThenTunesIt) {
  setUpPorts(config);
  ASSERT_NE(scannerObject, nullptr);
  EXPECT_EQ(takeNotices(), std::vector<std::string>{notice("cannot open (No such file or directory), waiting for it")});
  TuneCommand channel = scannerObject->buildTuneCommand("851.0125");
  scannerObject->tune(&channel);
  const Bytes restarted = bytesOf(GetParam().startUp + std::string(channel.bytes()));

  std::unique_ptr<PseudoTerminal> adapter = plugIn();
  if (!adapter->ready()) GTEST_SKIP() << "this machine gives no pseudo-terminal";
  EXPECT_EQ(takeNotices(), std::vector<std::string>{notice("device back")});
  EXPECT_EQ(adapter->read(restarted.size()), restarted);
  EXPECT_EQ(adapter->readSomeAtOnce(), Bytes{}) << "nothing sent twice";
  EXPECT_EQ(adapter->slaveSpeed(), GetParam().speed);

  unplug(adapter);
  EXPECT_EQ(takeNotices(), std::vector<std::string>{notice("device gone (Input/output error), waiting for it")});
  adapter = plugIn();
  EXPECT_EQ(takeNotices(), std::vector<std::string>{notice("device back")});
  EXPECT_EQ(adapter->read(restarted.size()), restarted);
  EXPECT_EQ(adapter->readSomeAtOnce(), Bytes{});
  EXPECT_EQ(adapter->slaveSpeed(), GetParam().speed);
}

INSTANTIATE_TEST_SUITE_P(
    Models, ReceiverDeviceTest,
    ::testing::Values(Receiver{"AR8000", "DD\rMD1\rAT0\rST012500\r", B9600},
                      Receiver{"PCR1000", "H101\nG105\nG300\nJ4501\nJ4600\nJ4700\nJ5100\nJ4082\nJ4150\n", B38400}),
    [](const auto& info) { return std::string(info.param.model); });

}  // namespace
}  // namespace zembrix
