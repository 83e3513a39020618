/*
 * Runs the real tty line on a pseudo-terminal: the line opens the slave by its path like any
 * serial device, and the tests read the bytes at the master and the settings from the slave. A
 * pseudo-terminal has no modem lines, so it also serves as a device that lacks them. The functions
 * that turn framing, modem lines and port numbers into flags, bits and paths are tested without a
 * device. The last tests put a ComPort on a VirtualPc, and then a ReopeningLine, on top of the
 * tty.
 */
#include "platform/devices/tty_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "doubles/fake_modem_device.h"
#include "doubles/pseudo_terminal.h"
#include "doubles/scripted_clock.h"
#include "platform/common/notices.h"
#include "platform/devices/reopening_line.h"
#include "platform/pc/virtual_pc.h"
#include "serial/com_port.h"

namespace zembrix {
namespace {

using testing::PseudoTerminal;
using testing::RecordingModemSink;
using testing::ScriptedClock;
using Bytes = PseudoTerminal::Bytes;

class TtyLineTest : public ::testing::Test {
 protected:
  // A skip or a failed assertion here keeps the test body from running, so no test meets a null
  // `line`.
  void SetUp() override {
    takeNotices();
    if (!pty.ready()) GTEST_SKIP() << "this machine gives no pseudo-terminal";
    line = openTtyLine("COM1", pty.path(), clock);
    ASSERT_NE(line, nullptr) << pty.path();
  }

  // Asks for room before each byte, as a sender must to lose none. A failed assertion leaves only
  // this helper, not the calling test.
  void send(const Bytes& bytes) {
    for (std::uint8_t byte : bytes) {
      ASSERT_TRUE(line->transmitterReady());
      line->write(byte);
    }
  }

  ScriptedClock clock;
  PseudoTerminal pty;
  // Declared last, so the line is closed before the pseudo-terminal it is open on.
  std::unique_ptr<TtyLine> line;
};

TEST_F(TtyLineTest, OpensRawWithoutHangUpOrFlowControl) {
  termios settings = pty.slaveSettings();
  EXPECT_TRUE(settings.c_cflag & CLOCAL) << "a falling DCD would hang the line up";
  EXPECT_FALSE(settings.c_cflag & CRTSCTS) << "sending would wait for CTS";
  EXPECT_FALSE(settings.c_cflag & HUPCL) << "closing would drop DTR and RTS";
  // Any of these flags would spoil binary data: IXON takes 0x11 and 0x13 out of the stream, ISIG
  // turns 0x03 into a signal, and OPOST may write a line feed as two bytes.
  EXPECT_FALSE(settings.c_iflag & (IXON | IXOFF));
  EXPECT_FALSE(settings.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_FALSE(settings.c_oflag & OPOST);
  EXPECT_TRUE(takeNotices().empty());
}

// All 256 values include the control codes that a terminal not in raw mode would swallow, change
// or act on.
TEST_F(TtyLineTest, EveryByteValueArrivesUnchanged) {
  Bytes all(256);
  for (int value = 0; value < 256; ++value) all[value] = static_cast<std::uint8_t>(value);
  send(all);
  EXPECT_EQ(pty.read(all.size()), all);
  EXPECT_EQ(line->droppedBytes(), 0u);
}

TEST_F(TtyLineTest, SpeedAndStopBitsReachTheDeviceAndDataStillFlows) {
  struct Case {
    unsigned bitsPerSecond;
    speed_t expected;
  };
  // A rate outside the nine leaves the one before.
  const Case cases[] = {{300, B300},     {1200, B1200},   {2400, B2400},   {4800, B4800},
                        {600, B4800},    {9600, B9600},   {19200, B19200}, {0, B19200},
                        {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B115200}};
  // The rows share one line and depend on their order: 600 follows 4800 and leaves B4800, 0
  // follows 19200 and leaves B19200. Passing 0 on would be worse than a wrong speed, since termios
  // takes B0 as a request to hang up.
  for (const Case& c : cases) {
    line->setSpeed(c.bitsPerSecond);
    EXPECT_EQ(pty.slaveSpeed(), c.expected) << c.bitsPerSecond;
  }
  // Two stop bits first, then one, so that both setting and clearing the flag are seen.
  line->setFraming(8, 'N', 2);
  EXPECT_TRUE(pty.slaveSettings().c_cflag & CSTOPB);
  line->setFraming(8, 'N', 1);
  EXPECT_FALSE(pty.slaveSettings().c_cflag & CSTOPB);
  send({'O', 'K'});
  EXPECT_EQ(pty.read(2), (Bytes{'O', 'K'}));
}

TEST_F(TtyLineTest, MissingModemLinesDoNotStopSending) {
  line->setModemControl(true, false);
  line->setModemControl(false, true);
  EXPECT_EQ(line->modemInputs(), 0);
  RecordingModemSink sink;
  line->watchModemInputs(&sink);
  // One notice for all the calls so far: two setModemControl(), one modemInputs() and the start of
  // the watch.
  EXPECT_EQ(takeNotices(), (std::vector<std::string>{"COM1 (" + pty.path() +
                                                     "): cannot read modem-status lines: not supported by this device"}));
  send({0x55, 0xAA});
  // A null sink ends the watch, and the line must go on sending after that too.
  line->watchModemInputs(nullptr);
  send({0x0D});
  EXPECT_EQ(pty.read(3), (Bytes{0x55, 0xAA, 0x0D}));
  EXPECT_TRUE(sink.reports.empty());
}

TEST_F(TtyLineTest, FullOutputBufferHoldsTheTransmitterUntilItDrains) {
  // Ends the loop after 4 MiB if the transmitter never reports itself busy, so that the test fails
  // instead of running on.
  constexpr std::size_t limit = 1 << 22;
  // 251 is prime, so the pattern does not line up with buffer sizes: losing a block of 4096 bytes
  // would shift it by 80 and show at once.
  auto pattern = [](std::size_t index) { return static_cast<std::uint8_t>(index % 251); };
  // Nothing reads the master during the filling, so the buffer has to run full. Each write follows
  // a ready answer, which is why no byte may be dropped.
  std::size_t written = 0;
  while (written < limit && line->transmitterReady()) line->write(pattern(written++));
  ASSERT_LT(written, limit) << "the output buffer never filled";

  Bytes received;
  while (received.size() < written) {
    Bytes chunk = pty.readSome();
    ASSERT_FALSE(chunk.empty()) << "only " << received.size() << " of " << written << " bytes arrived";
    received.insert(received.end(), chunk.begin(), chunk.end());
  }
  EXPECT_TRUE(line->transmitterReady());
  ASSERT_EQ(received.size(), written);
  // Finds the first wrong position, so that a failure prints one index and not two huge buffers.
  std::size_t firstWrong = 0;
  while (firstWrong < written && received[firstWrong] == pattern(firstWrong)) ++firstWrong;
  EXPECT_EQ(firstWrong, written) << "bytes lost or reordered";
  EXPECT_EQ(line->droppedBytes(), 0u);
}

TEST_F(TtyLineTest, WritesIntoAFullBufferAreDroppedAndCounted) {
  constexpr std::size_t count = 1 << 16;
  auto pattern = [](std::size_t index) { return static_cast<std::uint8_t>(index % 253); };
  for (std::size_t i = 0; i < count; ++i) line->write(pattern(i));  // never asks whether there is room
  ASSERT_GT(line->droppedBytes(), 0u) << "the output buffer never filled";
  // With nothing reading, a full buffer stays full, so the bytes kept are the first ones. If 60000
  // of the 65536 were dropped, the first 5536 would have to arrive, in order.
  std::size_t accepted = count - line->droppedBytes();
  Bytes received = pty.read(accepted);
  ASSERT_EQ(received.size(), accepted);
  for (std::size_t i = 0; i < accepted; ++i) ASSERT_EQ(received[i], pattern(i)) << i;
  EXPECT_TRUE(pty.readSomeAtOnce().empty()) << "more arrived than was counted as sent";
}

TEST_F(TtyLineTest, RefusedWritesAreDroppedAndCountedAndTheLineStaysReady) {
  pty.closeMaster();  // the slave now fails every write
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(line->transmitterReady());
    line->write(static_cast<std::uint8_t>('a' + i));
  }
  EXPECT_EQ(line->droppedBytes(), 3u);
  // A refused write is not a full buffer. If the line called itself busy here, a sender waiting
  // for room would never get on, as no reader is left to make any.
  EXPECT_TRUE(line->transmitterReady());
}

struct OpenFailure {
  const char* name;
  const char* comName;
  const char* path;
  const char* notice;
};
void PrintTo(const OpenFailure& c, std::ostream* out) { *out << c.path; }

// Does not use the fixture above, as these cases need no pseudo-terminal and must run where there
// is none.
class TtyLineOpenTest : public ::testing::TestWithParam<OpenFailure> {};

TEST_P(TtyLineOpenTest, UnusableDevicePostsANoticeAndGivesNoLine) {
  takeNotices();
  ScriptedClock clock;
  EXPECT_EQ(openTtyLine(GetParam().comName, GetParam().path, clock), nullptr);
  EXPECT_EQ(takeNotices(), (std::vector<std::string>{GetParam().notice}));
}

// The two paths fail at different steps: the missing one cannot be opened at all, while /dev/null
// opens but is no terminal, so its notice carries no system error text.
INSTANTIATE_TEST_SUITE_P(
    Paths, TtyLineOpenTest,
    ::testing::Values(OpenFailure{"Missing", "COM1", "/nonexistent-zembrix/ttyS0",
                                  "COM1: cannot open /nonexistent-zembrix/ttyS0: No such file or directory"},
                      OpenFailure{"NotATty", "COM3", "/dev/null", "COM3: cannot open /dev/null: not a serial device"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TermiosFraming, SetsSizeParityAndStopBits) {
  struct Case {
    int dataBits;
    char parity;
    int stopBits;
    tcflag_t size;
    tcflag_t parityFlags;
    bool twoStopBits;
  };
  const Case cases[] = {
      {8, 'N', 2, CS8, 0, true},
      {7, 'E', 1, CS7, PARENB, false},
      {7, 'O', 2, CS7, PARENB | PARODD, true},
      {6, 'M', 1, CS6, PARENB | PARODD | CMSPAR, false},
      {5, 'S', 2, CS5, PARENB | CMSPAR, true},
      {9, 'N', 1, CS5, 0, false},  // no such size: the size set before stays
  };
  termios settings{};
  // Starts with mark parity and two stop bits set, so the first row shows that old flags are
  // cleared and not just added to.
  settings.c_cflag = CS6 | PARENB | PARODD | CMSPAR | CSTOPB | CLOCAL | CREAD;
  // The rows work on the same settings in turn. Going from 8 to 7 bits needs the whole size field
  // cleared first, since CS7 added to CS8 is still CS8. The row with 9 bits expects the CS5 of the
  // row before it.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.dataBits << c.parity << c.stopBits);
    setTermiosFraming(settings, c.dataBits, c.parity, c.stopBits);
    EXPECT_EQ(settings.c_cflag & CSIZE, c.size);
    EXPECT_EQ(settings.c_cflag & (PARENB | PARODD | CMSPAR), c.parityFlags);
    EXPECT_EQ((settings.c_cflag & CSTOPB) != 0, c.twoStopBits);
    // Framing must leave these two alone: without CREAD the tty receives nothing, and without
    // CLOCAL it heeds the carrier line.
    EXPECT_EQ(settings.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  }
}

// Only the four input lines have a status bit. The outputs DTR and RTS give nothing, and even with
// every bit of the argument set no more than the four may come out.
TEST(ModemInputsFromLines, MapsEachLineToItsStatusBit) {
  struct Case {
    int lines;
    std::uint8_t inputs;
  };
  const Case cases[] = {
      {TIOCM_CTS, modemInput::cts},
      {TIOCM_DSR, modemInput::dsr},
      {TIOCM_RNG, modemInput::ri},
      {TIOCM_CAR, modemInput::dcd},
      {TIOCM_DTR | TIOCM_RTS | TIOCM_LE | TIOCM_ST | TIOCM_SR, 0},
      {~0, modemInput::all},
  };
  for (const Case& c : cases) EXPECT_EQ(modemInputsFromLines(c.lines), c.inputs) << std::hex << c.lines;
}

// The tests change the environment of the whole process, so the port settings are saved and
// cleared before each test and put back after it.
class ComDevicePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int n = 1; n <= 4; ++n) {
      std::string key = "TRACKCOM" + std::to_string(n);
      const char* value = std::getenv(key.c_str());
      // An empty optional means the variable was not set, which differs from set but empty;
      // restoring has to keep the two apart. The entry for port n is at n - 1.
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(key.c_str());
    }
  }
  void TearDown() override {
    for (int n = 1; n <= 4; ++n) {
      std::string key = "TRACKCOM" + std::to_string(n);
      if (saved_[n - 1])
        ::setenv(key.c_str(), saved_[n - 1]->c_str(), 1);
      else
        ::unsetenv(key.c_str());
    }
  }

 private:
  std::vector<std::optional<std::string>> saved_;
};

TEST_F(ComDevicePathTest, SettingOverridesTheNativePort) {
  ::setenv("TRACKCOM2", "/dev/ttyUSB0", 1);
  ::setenv("TRACKCOM3", "", 1);
  // Without a setting, port n is ttyS(n - 1), so COM1 is ttyS0.
  EXPECT_EQ(comDevicePath(1), "/dev/ttyS0");
  EXPECT_EQ(comDevicePath(2), "/dev/ttyUSB0");
  EXPECT_EQ(comDevicePath(3), "/dev/ttyS2") << "an empty setting means the native port";
  EXPECT_EQ(comDevicePath(4), "/dev/ttyS3");
}

// The UART model's register traffic reaching a real tty.
TEST(TtyWiring, ComPortDrivesAPseudoTerminalThroughTheVirtualPc) {
  takeNotices();
  PseudoTerminal pty;
  if (!pty.ready()) GTEST_SKIP() << "this machine gives no pseudo-terminal";
  ScriptedClock clock;
  // Only COM2 gets a line; any other port asked for is left without one.
  VirtualPc pc(clock, [&](int com) -> std::unique_ptr<SerialLine> {
    return com == 2 ? openTtyLine("COM2", pty.path(), clock) : nullptr;
  });
  // Puts the old machine back in its destructor, also when a check ends the test early. It is made
  // before the port, so the port is destroyed while the virtual PC is still installed.
  struct InstalledMachine {
    explicit InstalledMachine(VirtualPc& pc) : previous(machine()) { machine() = Machine{&pc, &pc, &pc}; }
    ~InstalledMachine() { machine() = previous; }
    Machine previous;
  };
  {
    InstalledMachine installed(pc);
    ComPort port(2);
    port.setBaudRate(4800.0);
    // Enabling modem-status interrupts makes the UART watch the line's inputs, which is what posts
    // the notice checked at the end.
    port.setInterruptEnable(0x08);  // a slicer on a line without modem inputs
    for (std::uint8_t byte : {0xFE, 0x00, 0x0A}) port.sendByte(byte);
    EXPECT_EQ(pty.slaveSpeed(), static_cast<speed_t>(B4800));
    // The test asks for no stop bits; the two come from the port's own set-up.
    EXPECT_TRUE(pty.slaveSettings().c_cflag & CSTOPB);
    EXPECT_EQ(pty.read(3), (Bytes{0xFE, 0x00, 0x0A}));
  }
  EXPECT_EQ(takeNotices(), (std::vector<std::string>{"COM2 (" + pty.path() +
                                                     "): cannot read modem-status lines: not supported by this device"}));
}

// An adapter unplugged and plugged in again: its pty is closed (the slave
// then fails with EIO) and its name, a link as udev makes, goes away and comes
// back pointing at a new pty.
TEST(TtyReopening, AnUnpluggedTtyIsToldOnceAndReopenedWhenItsNameComesBack) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    bool writtenWhileGone;  // else only the periodic look finds it gone
  };
  for (Case c : {Case{"idle", false}, Case{"written to", true}}) {
    SCOPED_TRACE(c.name);
    takeNotices();
    auto pty = std::make_unique<PseudoTerminal>();
    if (!pty->ready()) GTEST_SKIP() << "this machine gives no pseudo-terminal";
    // The process id keeps test runs at the same time apart, and remove_all() clears what an
    // earlier run or round left under the same name.
    fs::path dir = fs::temp_directory_path() / ("zembrix-reopen-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string name = (dir / "ttyUSB0").string();
    fs::create_symlink(pty->path(), name);
    ScriptedClock clock;
    std::unique_ptr<TtyLine> opened = openTtyLine("COM2", name, clock);
    ASSERT_NE(opened, nullptr);
    // The opener captures by reference, so `name` and `clock` must be declared before the line and
    // outlive it. It opens by name each time, which is how it reaches whatever device the link
    // points to then.
    ReopeningLine line(
        ttyLineLabel("COM2", name), std::move(opened),
        [&]() -> std::unique_ptr<SerialLine> {
          int error = 0;
          return openTtyQuietly("COM2", name, clock, &error);
        },
        clock);
    line.setSpeed(4800);
    line.write('a');
    // Takes the byte out before the unplugging and shows that the line worked until then.
    EXPECT_EQ(pty->read(1), Bytes{'a'});

    pty.reset();
    fs::remove(name);
    // Here a failing write meets the loss first. Both rounds must end in the same single notice.
    if (c.writtenWhileGone) line.write('b');
    // Each look needs a full retry interval to have passed, so every pass in this test comes after
    // one.
    clock.advance(ReopeningLine::retryNs);
    line.serviceDevice();
    EXPECT_EQ(takeNotices(), (std::vector<std::string>{"COM2 (" + name +
                                                       "): device gone (Input/output error), waiting for it"}));
    clock.advance(ReopeningLine::retryNs);
    line.serviceDevice();
    // The failed attempt itself is silent as well, which is why the opener uses the quiet way to
    // open.
    EXPECT_EQ(takeNotices(), std::vector<std::string>{}) << "the name is not back yet";

    PseudoTerminal again;
    ASSERT_TRUE(again.ready());
    fs::create_symlink(again.path(), name);
    clock.advance(ReopeningLine::retryNs);
    line.serviceDevice();
    EXPECT_EQ(takeNotices(), (std::vector<std::string>{"COM2 (" + name + "): device back"}));
    EXPECT_EQ(again.slaveSpeed(), static_cast<speed_t>(B4800)) << "the new device gets the speed the port set";
    line.write('c');
    // The first byte to arrive is 'c', so the 'b' written while the device was gone was not kept
    // and sent later.
    EXPECT_EQ(again.read(1), Bytes{'c'});
    fs::remove_all(dir);
  }
}

}  // namespace
}  // namespace zembrix
