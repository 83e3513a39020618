#include "serial/com_port.h"

#include "platform/pc/pc_ports.h"

namespace zembrix {
namespace {

constexpr ComPortAddress portTable[] = {{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}};

constexpr std::uint8_t dlab = 0x80;
constexpr std::uint8_t mcrDtr = 0x01;
constexpr std::uint8_t mcrRts = 0x02;
constexpr std::uint8_t mcrOut2 = 0x08;
constexpr std::uint8_t lsrTransmitterEmpty = 0x20;

}  // namespace

ComPort* receiverPort = nullptr;
ComPort* slicerPort = nullptr;

ComPortAddress comPortAddress(int number) {
  if (number < 1 || number > 4) return {-1, -1};
  return portTable[number - 1];
}

ComPort::ComPort(int number, const Machine& pc) : pc_(&pc) {
  ComPortAddress address = comPortAddress(number);
  if (address.baseAddress < 0) return;
  portNumber_ = static_cast<std::uint8_t>(number);
  baseAddress_ = address.baseAddress;
  irq_ = address.irq;
  savedVector_ = pc_->vectors->vector(vectorNumber());
  setBaudRate(9600.0);
  setWordLength(3);
  setParity(0);
  setStopBits(4);
  setDtr(true);
  setRts(true);
  setInterruptEnable(0);
  setIrqEnabled(false);
}

ComPort::~ComPort() {
  if (!present()) return;
  setInterruptEnable(0);
  setIrqEnabled(false);
  if (hooked_) restoreInterrupt();
}

void ComPort::setBaudRate(double bitsPerSecond) {
  if (!present()) return;
  auto divisor = static_cast<unsigned>(1843200.0 / (16.0 * bitsPerSecond));
  std::uint8_t lineControl = in(reg(uartRegister::lineControl));
  out(reg(uartRegister::lineControl), lineControl | dlab);
  out(reg(uartRegister::data), static_cast<std::uint8_t>(divisor & 0xFF));
  out(reg(uartRegister::interruptEnable), static_cast<std::uint8_t>((divisor >> 8) & 0xFF));
  out(reg(uartRegister::lineControl), lineControl & ~dlab);
}

void ComPort::setLineControl(std::uint8_t keepMask, std::uint8_t value) {
  if (!present()) return;
  std::uint8_t lineControl = in(reg(uartRegister::lineControl));
  out(reg(uartRegister::lineControl), (lineControl & keepMask) | value);
}

void ComPort::setWordLength(std::uint8_t bits) { setLineControl(0xFC, bits); }
void ComPort::setParity(std::uint8_t bits) { setLineControl(0xE7, bits); }
void ComPort::setStopBits(std::uint8_t bits) { setLineControl(0xFB, bits); }

void ComPort::setModemControlBit(std::uint8_t bit, bool on) {
  if (!present()) return;
  std::uint8_t modemControl = in(reg(uartRegister::modemControl));
  modemControl = on ? (modemControl | bit) : (modemControl & ~bit);
  out(reg(uartRegister::modemControl), modemControl);
}

void ComPort::setDtr(bool on) { setModemControlBit(mcrDtr, on); }
void ComPort::setRts(bool on) { setModemControlBit(mcrRts, on); }

void ComPort::setInterruptEnable(std::uint8_t mask) {
  if (!present()) return;
  out(reg(uartRegister::interruptEnable), mask);
}

void ComPort::setIrqEnabled(bool on) {
  if (!present()) return;
  setModemControlBit(mcrOut2, on);
  // Clear whatever is pending so that no stale condition raises the line.
  in(reg(uartRegister::lineStatus));
  in(reg(uartRegister::modemStatus));
  in(reg(uartRegister::data));
  in(reg(uartRegister::interruptId));
  in(reg(uartRegister::interruptId));
  std::uint8_t mask = in(pcPort::interruptMask);
  auto irqBit = static_cast<std::uint8_t>(1u << irq_);
  out(pcPort::interruptMask, on ? (mask & ~irqBit) : (mask | irqBit));
}

void ComPort::hookInterrupt(InterruptHandler handler) {
  if (!present()) return;
  pc_->vectors->setVector(vectorNumber(), handler);
  hooked_ = true;
}

void ComPort::restoreInterrupt() {
  if (!present()) return;
  pc_->vectors->setVector(vectorNumber(), savedVector_);
}

void ComPort::sendByte(std::uint8_t byte) {
  if (!present()) return;
  while ((in(reg(uartRegister::lineStatus)) & lsrTransmitterEmpty) == 0) {
  }
  out(reg(uartRegister::data), byte);
}

}  // namespace zembrix
