/*
 * Checks the serial port class by the exact register reads and writes it makes on a fake machine.
 * Construction sets up the line and masks the interrupt, the setters change single fields, and
 * destruction turns interrupts off and restores a hooked vector. Most setters read a register,
 * alter their own bits and write it back, so tests preset a value and look at what returns. The
 * order of accesses is compared as well as their values.
 */
#include "serial/com_port.h"

#include <gtest/gtest.h>

#include "doubles/fake_machine.h"

namespace zembrix {
namespace {

using testing::FakeMachine;
using testing::readOf;
using testing::writeOf;

// Only its address is used, to see which handler a vector holds.
void noHandler() {}

// Setting bit 0x80 of the line control register, 0x3FB, turns 0x3F8 and 0x3F9 into the two halves
// of the rate divisor. It has to be cleared again before those addresses carry data and interrupt
// enables. The divisor is 115200 / 9600 = 12. The fields are then set one at a time, each on top
// of the last, ending at 0x07 for 8N2.
TEST(ComPortTest, ConstructionSets9600Baud8N2AndMasksTheIrq) {
  FakeMachine pc;
  // Bit 4 is clear in 0xE8, so masking IRQ 4 shows up as 0xF8 with the other bits unchanged.
  pc.bus.preset(0x21, 0xE8);
  ComPort port(1);

  std::vector<testing::PortAccess> expected = {
      readOf(0x3FB, 0x00), writeOf(0x3FB, 0x80), writeOf(0x3F8, 12), writeOf(0x3F9, 0),
      writeOf(0x3FB, 0x00),                                               // 9600 bit/s
      readOf(0x3FB, 0x00), writeOf(0x3FB, 0x03),                          // 8 data bits
      readOf(0x3FB, 0x03), writeOf(0x3FB, 0x03),                          // no parity
      readOf(0x3FB, 0x03), writeOf(0x3FB, 0x07),                          // 2 stop bits
      readOf(0x3FC, 0x00), writeOf(0x3FC, 0x01),                          // DTR
      readOf(0x3FC, 0x01), writeOf(0x3FC, 0x03),                          // RTS
      writeOf(0x3F9, 0x00),                                               // no interrupts
      readOf(0x3FC, 0x03), writeOf(0x3FC, 0x03),                          // OUT2 off
      readOf(0x3FD, 0), readOf(0x3FE, 0), readOf(0x3F8, 12), readOf(0x3FA, 0), readOf(0x3FA, 0),
      readOf(0x21, 0xE8), writeOf(0x21, 0xF8),                            // IRQ 4 masked
  };
  EXPECT_EQ(pc.bus.accesses, expected);
  EXPECT_EQ(port.irq(), 4);
  EXPECT_EQ(port.baseAddress(), 0x3F8);
}

// The divisor is 115200 divided by the rate. Only 300 needs the high byte: 384 is 0x180, so low
// 0x80 and high 1.
TEST(ComPortTest, DivisorsOfEveryRateInUse) {
  struct Case {
    double rate;
    std::uint8_t low, high;
  };
  const Case cases[] = {{300, 0x80, 1}, {1200, 96, 0}, {2400, 48, 0},  {4800, 24, 0}, {9600, 12, 0},
                        {19200, 6, 0},  {38400, 3, 0}, {57600, 2, 0},  {115200, 1, 0}};
  for (const Case& c : cases) {
    FakeMachine pc;
    ComPort port(2);
    // 0x07 has to come back after the divisor is written, with 0x80 added only in between, so a
    // change of rate leaves the line format alone.
    pc.bus.preset(0x2FB, 0x07);
    pc.bus.accesses.clear();
    port.setBaudRate(c.rate);
    std::vector<testing::PortAccess> expected = {readOf(0x2FB, 0x07), writeOf(0x2FB, 0x87),
                                                 writeOf(0x2F8, c.low), writeOf(0x2F9, c.high),
                                                 writeOf(0x2FB, 0x07)};
    EXPECT_EQ(pc.bus.accesses, expected) << "rate " << c.rate;
  }
}

// Starting from 0xFF, word length 2 replaces the low two bits and gives 0xFE. Parity 0x08 replaces
// the bits 0x18 and gives 0xEF, leaving bit 0x20 as it was.
TEST(ComPortTest, LineControlFieldsKeepTheOtherBits) {
  FakeMachine pc;
  ComPort port(3);
  pc.bus.preset(0x3EB, 0xFF);
  port.setWordLength(2);
  EXPECT_EQ(pc.bus.writes().back(), writeOf(0x3EB, 0xFE));
  pc.bus.preset(0x3EB, 0xFF);
  port.setParity(0x08);
  EXPECT_EQ(pc.bus.writes().back(), writeOf(0x3EB, 0xEF));
  pc.bus.preset(0x3EB, 0x03);
  port.setStopBits(0);
  EXPECT_EQ(pc.bus.writes().back(), writeOf(0x3EB, 0x03));
}

// COM2 uses IRQ 3, which is bit 0x08 of the mask at 0x21, and a clear bit lets the interrupt
// through: 0xFF becomes 0xF7 and then 0xFF again. When enabling, OUT2 is switched on just before
// the mask is opened.
TEST(ComPortTest, IrqEnableTouchesOnlyItsOwnMaskBit) {
  FakeMachine pc;
  ComPort port(2);
  pc.bus.preset(0x21, 0xFF);
  port.setIrqEnabled(true);
  EXPECT_EQ(pc.bus.writes().back(), writeOf(0x21, 0xF7));
  EXPECT_EQ(pc.bus.writes()[pc.bus.writes().size() - 2], writeOf(0x2FC, 0x0B));  // OUT2 on
  port.setIrqEnabled(false);
  EXPECT_EQ(pc.bus.writes().back(), writeOf(0x21, 0xFF));
}

// The inner block ends the port's life before the checks, so its destructor too must touch neither
// registers nor vectors. 0x0B and 0x0C are the vectors of IRQ 3 and IRQ 4.
TEST(ComPortTest, PortsOutsideOneToFourAreInert) {
  for (int number : {0, 5, -1}) {
    FakeMachine pc;
    {
      ComPort port(number);
      port.setBaudRate(9600);
      port.setDtr(true);
      port.setIrqEnabled(true);
      port.hookInterrupt(&noHandler);
      port.sendByte('x');
      EXPECT_FALSE(port.present());
      EXPECT_EQ(port.baseAddress(), -1);
      EXPECT_EQ(port.irq(), -1);
    }
    EXPECT_TRUE(pc.bus.accesses.empty()) << "port " << number;
    EXPECT_EQ(pc.vectors.vector(0x0B), nullptr);
    EXPECT_EQ(pc.vectors.vector(0x0C), nullptr);
  }
}

// Neither 0x00 nor 0x01 has the transmitter bits set, so both are polled past. The byte is written
// only after 0x60, because a write to a full transmitter would lose a byte.
TEST(ComPortTest, SendByteWaitsForAnEmptyTransmitter) {
  FakeMachine pc;
  ComPort port(4);
  pc.bus.accesses.clear();
  pc.bus.queue(0x2ED, 0x00);
  pc.bus.queue(0x2ED, 0x01);
  pc.bus.queue(0x2ED, 0x60);
  port.sendByte(0x41);
  std::vector<testing::PortAccess> expected = {readOf(0x2ED, 0x00), readOf(0x2ED, 0x01),
                                               readOf(0x2ED, 0x60), writeOf(0x2E8, 0x41)};
  EXPECT_EQ(pc.bus.accesses, expected);
}

void previousHandler() {}

TEST(ComPortTest, DestructionDisablesInterruptsAndGivesTheVectorBack) {
  FakeMachine pc;
  pc.vectors.setVector(0x0C, &previousHandler);
  {
    ComPort port(1);
    port.hookInterrupt(&noHandler);
    EXPECT_EQ(pc.vectors.vector(0x0C), &noHandler);
    port.setInterruptEnable(0x08);
    port.setIrqEnabled(true);
    pc.bus.accesses.clear();
  }
  std::vector<testing::PortAccess> writes = pc.bus.writes();
  // Guards the indexing below, which would run past the end if the destructor wrote less.
  ASSERT_GE(writes.size(), 3u);
  // The port's own interrupts go off first and its IRQ is masked last, bit 0x10 for IRQ 4.
  EXPECT_EQ(writes[0], writeOf(0x3F9, 0x00));
  EXPECT_EQ(writes[1], writeOf(0x3FC, 0x03));  // OUT2 off, DTR and RTS kept
  EXPECT_EQ(writes.back().port, 0x21);
  EXPECT_TRUE(writes.back().value & 0x10);
  EXPECT_EQ(pc.vectors.vector(0x0C), &previousHandler);
}

// The vector changes hands after the port saved it, so a port that gave back
// its saved vector without having hooked it would undo the other owner's handler.
TEST(ComPortTest, UnhookedPortLeavesTheVectorAlone) {
  FakeMachine pc;
  pc.vectors.setVector(0x0B, &previousHandler);
  {
    ComPort port(2);
    pc.vectors.setVector(0x0B, &noHandler);
  }
  EXPECT_EQ(pc.vectors.vector(0x0B), &noHandler);
}

}  // namespace
}  // namespace zembrix
