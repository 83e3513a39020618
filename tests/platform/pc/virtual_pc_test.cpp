#include "platform/pc/virtual_pc.h"

#include <gtest/gtest.h>

#include "doubles/fake_serial_line.h"
#include "doubles/scripted_clock.h"
#include "serial/com_port.h"

namespace zembrix {
namespace {

using testing::FakeSerialLine;

class VirtualPcTest : public ::testing::Test {
 protected:
  VirtualPcTest()
      : pc(clock, [this](int com) -> std::unique_ptr<SerialLine> {
          auto made = std::make_unique<FakeSerialLine>();
          lines[com] = made.get();
          return made;
        }),
        previous(machine()) {
    machine() = Machine{&pc, &pc, &pc};
  }
  ~VirtualPcTest() override { machine() = previous; }

  testing::ScriptedClock clock;
  FakeSerialLine* lines[5] = {};
  VirtualPc pc;
  Machine previous;
};

TEST_F(VirtualPcTest, UartRegistersBecomeLineSettings) {
  ComPort port(3);
  FakeSerialLine& line = *lines[3];
  EXPECT_EQ(line.speeds.back(), 9600u);
  EXPECT_EQ(line.framings.back(), (FakeSerialLine::Framing{8, 'N', 2}));
  EXPECT_TRUE(line.dtr);
  EXPECT_TRUE(line.rts);

  port.setBaudRate(38400);
  port.setParity(0x18);  // even
  port.setStopBits(0);
  port.setDtr(false);
  port.sendByte(0xFE);
  port.sendByte('A');
  EXPECT_EQ(line.speeds.back(), 38400u);
  EXPECT_EQ(line.framings.back(), (FakeSerialLine::Framing{8, 'E', 1}));
  EXPECT_FALSE(line.dtr);
  EXPECT_TRUE(line.rts);
  EXPECT_EQ(line.written, (std::vector<std::uint8_t>{0xFE, 'A'}));
  EXPECT_EQ(lines[1], nullptr) << "a port nobody touches is never opened";
}

TEST_F(VirtualPcTest, LineStatusFollowsTheTransmitterAndModemStatusCarriesDeltas) {
  ComPort port(1);
  FakeSerialLine& line = *lines[1];
  line.ready = false;
  EXPECT_EQ(pc.in(0x3FD) & 0x20, 0);
  line.ready = true;
  EXPECT_EQ(pc.in(0x3FD) & 0x20, 0x20);

  port.setInterruptEnable(0x08);  // starts the watcher
  line.change(modemInput::cts | modemInput::dcd, 10);
  EXPECT_EQ(pc.in(0x3FA), 0x00) << "modem-status interrupt pending";
  EXPECT_EQ(pc.in(0x3FE), 0x10 | 0x80 | 0x01 | 0x08);
  EXPECT_EQ(pc.in(0x3FE), 0x10 | 0x80) << "reading clears the deltas";
  EXPECT_EQ(pc.in(0x3FA), 0x01);
  line.change(modemInput::ri, 20);
  line.change(0, 30);
  EXPECT_EQ(pc.in(0x3FE), 0x01 | 0x08 | 0x04) << "RI reports its trailing edge";
}

int handlerCalls = 0;
void countingHandler() {
  ++handlerCalls;
  inPort(0x2FE);
}

TEST_F(VirtualPcTest, InterruptRunsOnlyWhenEnableOut2AndTheControllerAllowIt) {
  struct Case {
    std::uint8_t enable;
    bool out2;
    bool unmasked;
    bool runs;
  };
  const Case cases[] = {{0x08, true, true, true},  {0x00, true, true, false}, {0x01, true, true, false},
                        {0x08, false, true, false}, {0x08, true, false, false}};
  for (const Case& c : cases) {
    ComPort port(2);
    port.hookInterrupt(&countingHandler);
    port.setInterruptEnable(0x08);  // the watcher is started once
    port.setInterruptEnable(c.enable);
    port.setIrqEnabled(c.unmasked);
    if (!c.out2) {
      outPort(0x2FC, inPort(0x2FC) & ~0x08);
    }
    handlerCalls = 0;
    lines[2]->change(lines[2]->inputs ^ modemInput::cts, 100);
    EXPECT_EQ(handlerCalls, c.runs ? 1 : 0)
        << "IER " << int(c.enable) << " OUT2 " << c.out2 << " unmasked " << c.unmasked;
  }
}

TEST_F(VirtualPcTest, TimerCountsDownOncePerInputClockAndWraps) {
  pc.out(0x43, 0x34);
  pc.out(0x40, 0);
  pc.out(0x40, 0);
  auto latch = [&] {
    pc.out(0x43, 0x00);
    std::uint16_t low = pc.in(0x40);
    return static_cast<std::uint16_t>(low | (pc.in(0x40) << 8));
  };
  EXPECT_EQ(latch(), 0);
  clock.advance(1000000);  // 1 ms = 1193 counts
  EXPECT_EQ(latch(), 65536 - 1193);
  clock.advance(54925000);  // past one full period of 65536 counts
  std::uint16_t count = latch();
  EXPECT_EQ(count, static_cast<std::uint16_t>(65536 - (55925000LL * 1193182 / 1000000000) % 65536));
}

TEST_F(VirtualPcTest, SpeakerToneFromChannelTwoAndTheGate) {
  std::vector<double> tones;
  pc.onTone([&](double hz) { tones.push_back(hz); });
  pc.out(0x43, 0xB6);
  pc.out(0x42, 0xA9);  // 1193182 / 1193 = 1000 Hz
  pc.out(0x42, 0x04);
  pc.out(0x61, pc.in(0x61) | 0x03);
  pc.out(0x61, pc.in(0x61) & ~0x03);
  ASSERT_EQ(tones.size(), 2u);
  EXPECT_NEAR(tones[0], 1000.15, 0.01);
  EXPECT_EQ(tones[1], 0.0);
}

}  // namespace
}  // namespace zembrix

namespace zembrix {
namespace {

TEST(TimerTicksTest, CountsAlikeEitherSideOfWhereSixtyFourBitsStopSufficing) {
  constexpr std::int64_t limit = INT64_MAX / pcPort::timerInputHz;
  for (std::int64_t ns : {std::int64_t{0}, std::int64_t{1}, std::int64_t{838}, std::int64_t{1000000000},
                          limit - 1, limit, limit + 1, std::int64_t{1} << 62, INT64_MAX}) {
    auto wide = static_cast<std::uint64_t>(static_cast<__int128>(ns) * pcPort::timerInputHz / 1000000000);
    EXPECT_EQ(pcPort::timerTicksIn(ns), wide) << ns;
  }
  EXPECT_EQ(pcPort::timerTicksIn(-5), 0u);
}

}  // namespace
}  // namespace zembrix
