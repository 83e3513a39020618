#include "decode/capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "doubles/fake_console.h"
#include "doubles/fake_machine.h"
#include "doubles/fake_serial_line.h"
#include "doubles/scripted_clock.h"
#include "platform/common/settings.h"
#include "platform/pc/virtual_pc.h"
#include "serial/com_port.h"

namespace zembrix {
namespace {

using testing::FakeMachine;
using testing::writeOf;

constexpr std::uint16_t msr = 0x3FE;

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings().reset();
    port = std::make_unique<ComPort>(1);
    capture.start(port.get());
    pc.bus.accesses.clear();
  }

  // One interrupt with the timer latched at `count` and the modem status `status`.
  void interrupt(std::uint16_t count, std::uint8_t status, std::uint8_t acknowledgeStatus = 0) {
    pc.bus.queue(0x40, count & 0xFF);
    pc.bus.queue(0x40, count >> 8);
    pc.bus.queue(msr, status);
    pc.bus.queue(msr, acknowledgeStatus);
    capture.interrupt();
  }

  std::vector<EdgeSample> stored() const {
    std::vector<EdgeSample> samples;
    for (std::uint32_t i = 0; i < capture.ring().writeIndex; ++i) samples.push_back(capture.ring().samples[i]);
    return samples;
  }

  FakeMachine pc;
  EdgeCapture capture{machine(), settings().pinMask};
  std::unique_ptr<ComPort> port;
};

TEST_F(CaptureTest, StartLocksEveryRegionTheHandlerTouchesThenEnablesModemStatusInterrupts) {
  FakeMachine fresh;
  ComPort com2(2);
  fresh.bus.preset(0x21, 0xFF);
  fresh.bus.accesses.clear();
  EdgeCapture second(machine(), settings().pinMask);
  second.start(&com2);

  std::vector<std::size_t> sizes;
  for (const auto& region : fresh.memory.locked) sizes.push_back(region.size);
  std::vector<std::size_t> expected = {1024, 16386, 4, 2, 2, 2, 2, sizeof(ComPort*), 1, sizeof(ComPort)};
  EXPECT_EQ(sizes, expected);
  EXPECT_EQ(fresh.memory.locked.back().address, &com2);
  EXPECT_EQ(fresh.vectors.vector(0x0B), second.handler());

  std::vector<testing::PortAccess> writes = fresh.bus.writes();
  std::vector<testing::PortAccess> expectedWrites = {
      writeOf(0x2FC, 0x02),  // DTR off
      writeOf(0x2FC, 0x02),  // RTS on
      writeOf(0x2F9, 0x08),  // modem-status interrupt only
      writeOf(0x2FC, 0x0A),  // OUT2 on
      writeOf(0x21, 0xF7),   // IRQ 3 unmasked
  };
  EXPECT_EQ(writes, expectedWrites);
}

TEST_F(CaptureTest, RegionThatCannotBeLockedIsFatal) {
  FakeMachine fresh;
  fresh.memory.failAt = 2;
  fresh.memory.errorCode = 0x8013;
  testing::FakeConsole console;
  ComPort com1(1);
  EdgeCapture second(machine(), settings().pinMask);
  try {
    second.start(&com1);
    FAIL() << "capture started although the ring could not be locked";
  } catch (const testing::ProgramExit& exit) {
    EXPECT_EQ(exit.code, 1);
  }
  const std::string& out = console.output();
  EXPECT_NE(out.find("\r\nCannot lock region 0x"), std::string::npos) << out;
  EXPECT_NE(out.find(", size 16386, error 32787\n!\r\nhit return...\r\n"), std::string::npos) << out;
}

TEST_F(CaptureTest, SamplesCarryTheLevelAfterTheChangeAndTheCountsSinceThePreviousOne) {
  interrupt(65000, 0x10);  // first change: measured from the start value 0
  interrupt(64876, 0x00);  // 124 counts later, CTS low
  interrupt(100, 0x10);
  interrupt(65500, 0x00);  // the counter wrapped: 100 - 65500 mod 65536 = 136
  interrupt(25500, 0x10);  // 40000 counts: stored modulo 32768
  std::vector<EdgeSample> expected = {0x8000 | (536 & 0x7FFF), 124, 0x8000 | ((64876 - 100) & 0x7FFF), 136,
                                      0x8000 | 7232};
  EXPECT_EQ(stored(), expected);
}

TEST_F(CaptureTest, OtherPinsOnlyMarkWhatWasSeen) {
  capture.seenHigh() = 0;
  capture.seenLow() = 0;
  interrupt(1000, 0x20);  // DSR rises while CTS is watched
  EXPECT_TRUE(stored().empty());
  EXPECT_EQ(capture.seenHigh() & 0x20, 0x20);
  EXPECT_EQ(capture.seenLow() & 0x10, 0x10);
  interrupt(900, 0x30);  // now CTS: 1000 counts since the start value 0 was kept
  ASSERT_EQ(stored().size(), 1u);
  EXPECT_EQ(stored()[0], 0x8000 | ((0 - 900) & 0x7FFF));
  settings().pinMask = 0x20;
  interrupt(800, 0x10);  // DSR falls: the new mask is compared at once
  EXPECT_EQ(stored().size(), 2u);
}

TEST_F(CaptureTest, RingWrapsAfterItsLastEntry) {
  for (int i = 0; i < 8192; ++i) interrupt(static_cast<std::uint16_t>(60000 - i * 2), (i % 2) ? 0x00 : 0x10);
  EXPECT_EQ(capture.ring().writeIndex, 8192u);
  interrupt(40000, 0x10);
  EXPECT_EQ(capture.ring().writeIndex, 0u);
  EXPECT_EQ(capture.ring().samples[8192] & 0x8000, 0x8000);
  interrupt(39000, 0x00);
  EXPECT_EQ(capture.ring().writeIndex, 1u);
  EXPECT_EQ(capture.ring().samples[0], 1000);
}

// The ring still takes every sample; the count tells that a reader lost a ring of them.
TEST_F(CaptureTest, StoresThatCatchUpWithTheReaderAreCountedOnceARing) {
  struct Case {
    std::uint32_t readerAt;
    int stores;
    std::uint32_t overruns;
  };
  const Case cases[] = {{0, 8192, 0}, {0, 8193, 1}, {0, 2 * 8193 - 1, 1}, {0, 2 * 8193, 2},
                        {5000, 8192, 0}, {5000, 8193, 1}, {8192, 8193, 1}};
  for (const Case& c : cases) {
    capture.reset();
    capture.ring().writeIndex = c.readerAt;
    capture.ring().readIndex = c.readerAt;
    for (int i = 0; i < c.stores; ++i) interrupt(static_cast<std::uint16_t>(60000 - i), (i % 2) ? 0x00 : 0x10);
    EXPECT_EQ(capture.ring().overruns, c.overruns) << c.stores << " stores, reader at " << c.readerAt;
  }
}

TEST_F(CaptureTest, HandlerAcknowledgesTheUartAndTheInterruptController) {
  interrupt(500, 0x10, 0x01);  // delta CTS still set: the receive buffer is read too
  std::vector<testing::PortAccess> expected = {
      writeOf(0x43, 0x00),      testing::readOf(0x40, 0xF4), testing::readOf(0x40, 0x01),
      testing::readOf(msr, 0x10), testing::readOf(0x3FA, 0),   testing::readOf(0x3FD, 0),
      testing::readOf(msr, 0x01), testing::readOf(0x3F8, 12),  writeOf(0x20, 0x20)};
  EXPECT_EQ(pc.bus.accesses, expected);
}

// The whole path on the virtual PC: a line reports changes, the UART raises its
// interrupt and the handler stores the time between them, whenever it runs.
// The settings back to their defaults before the PC below is made from them.
struct DefaultSettings {
  DefaultSettings() { settings().reset(); }
};

// A virtual PC with a scripted line on COM2 and its timer counting from the
// top, as start-up programs it.
class PcWithLineOnCom2 : public ::testing::Test, private DefaultSettings {
 protected:
  void programTimer() {
    pc.out(0x43, 0x34);
    pc.out(0x40, 0);
    pc.out(0x40, 0);
  }

  testing::ScriptedClock clock;
  testing::FakeSerialLine* line = nullptr;
  VirtualPc pc{clock, [this](int com) -> std::unique_ptr<SerialLine> {
                 if (com != 2) return nullptr;
                 auto made = std::make_unique<testing::FakeSerialLine>();
                 line = made.get();
                 return made;
               }};
  const Machine onThePc{&pc, &pc, &pc};
};

using CaptureOnVirtualPcTest = PcWithLineOnCom2;

TEST_F(CaptureOnVirtualPcTest, DurationsAreTakenAtTheChangeNotWhenTheHandlerRuns) {
  EdgeCapture capture(onThePc, settings().pinMask);
  {
    ComPort port(2, onThePc);
    programTimer();
    capture.start(&port);
    ASSERT_NE(line, nullptr);
    ASSERT_NE(line->sink, nullptr) << "enabling the modem-status interrupt starts the watcher";

    // Changes 104.17 us apart (one bit at 9600 bit/s); the program clock runs
    // far ahead of them, as a late-scheduled handler would see it.
    const std::int64_t bitNs = 104167;
    for (int i = 1; i <= 6; ++i) {
      clock.now = i * bitNs + 5000000;
      line->change((i % 2) ? modemInput::cts : 0, i * bitNs);
    }
    line->change(modemInput::dsr, 7 * bitNs);  // not the watched pin
  }
  ASSERT_EQ(capture.ring().writeIndex, 6u);
  for (std::uint32_t i = 1; i < 6; ++i) {
    EdgeSample sample = capture.ring().samples[i];
    EXPECT_NEAR(sample & 0x7FFF, 124.3, 1.0) << "sample " << i;
    EXPECT_EQ((sample & 0x8000) != 0, i % 2 == 0) << "sample " << i;
  }
}

// The audio's changes go straight to the ring: what is stored must be what the
// port's interrupt would have stored for the same changes at the same times.
using AudioEdgeFeedTest = PcWithLineOnCom2;

TEST_F(AudioEdgeFeedTest, StoresWhatTheHandlerStoresForTheSameChanges) {
  EdgeCapture throughThePort(onThePc, settings().pinMask);
  EdgeCapture straight(onThePc, settings().pinMask);
  AudioEdgeFeed feed(straight, modemInput::cts, 0);
  std::mt19937 random(7);
  {
    ComPort port(2, onThePc);
    programTimer();
    throughThePort.start(&port);
    ASSERT_NE(line, nullptr);
    std::int64_t ns = 0;
    bool level = false;
    // Runs of one bit to past the count's 15 bits, some reported twice, some changes of another pin between.
    for (int change = 0; change < 3000; ++change) {
      ns += 20000 + static_cast<std::int64_t>(random() % 40000000);
      if (random() % 10 != 0) level = !level;
      std::uint8_t inputs = (level ? modemInput::cts : 0) | (random() % 4 == 0 ? modemInput::dsr : 0);
      clock.now = ns;
      line->change(inputs, ns);
      feed.modemInputsChanged(inputs, ns);
    }
  }
  ASSERT_GT(throughThePort.ring().writeIndex.load(), 2000u);
  ASSERT_EQ(straight.ring().writeIndex.load(), throughThePort.ring().writeIndex.load());
  // The first change's count runs from wherever the handler's counter stood.
  for (std::uint32_t i = 1; i < straight.ring().writeIndex; ++i)
    ASSERT_EQ(straight.ring().samples[i].load(), throughThePort.ring().samples[i].load()) << "change " << i;
  EXPECT_NE(straight.seenHigh().load() & modemInput::cts, 0);
  EXPECT_NE(straight.seenLow().load() & modemInput::cts, 0);
}

}  // namespace
}  // namespace zembrix
