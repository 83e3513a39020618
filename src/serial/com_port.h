// One 8250/16550 UART, COM1 to COM4, driven by port input and output. No
// buffering: bytes are sent polled, nothing is read from the receive side.
#pragma once

#include <cstdint>

#include "platform/pc/machine.h"

namespace zembrix {

class ComPort {
 public:
  // 1..4 for COM1..COM4; any other number gives an inert port ("None"). The
  // port is reached through `pc`, which must outlive it.
  explicit ComPort(int number, const Machine& pc = machine());
  ~ComPort();
  ComPort(const ComPort&) = delete;
  ComPort& operator=(const ComPort&) = delete;

  void setBaudRate(double bitsPerSecond);
  void setWordLength(std::uint8_t bits);
  void setParity(std::uint8_t bits);
  void setStopBits(std::uint8_t bits);
  void setDtr(bool on);
  void setRts(bool on);
  void setInterruptEnable(std::uint8_t mask);
  void setIrqEnabled(bool on);
  void hookInterrupt(InterruptHandler handler);
  void restoreInterrupt();
  void sendByte(std::uint8_t byte);

  std::uint8_t portNumber() const { return portNumber_; }
  int baseAddress() const { return baseAddress_; }
  int irq() const { return irq_; }
  bool present() const { return portNumber_ != 0; }
  const Machine& pc() const { return *pc_; }

 private:
  std::uint16_t reg(int offset) const { return static_cast<std::uint16_t>(baseAddress_ + offset); }
  void setLineControl(std::uint8_t keepMask, std::uint8_t value);
  void setModemControlBit(std::uint8_t bit, bool on);
  int vectorNumber() const { return irq_ + 8; }
  std::uint8_t in(std::uint16_t port) const { return pc_->bus->in(port); }
  void out(std::uint16_t port, std::uint8_t value) const { pc_->bus->out(port, value); }

  const Machine* pc_;
  std::uint8_t portNumber_ = 0;
  int baseAddress_ = -1;
  int irq_ = -1;
  InterruptHandler savedVector_ = nullptr;
  bool hooked_ = false;
};

namespace uartRegister {
constexpr int data = 0;  // transmit holding / receive buffer / divisor low
constexpr int interruptEnable = 1;  // also divisor high
constexpr int interruptId = 2;
constexpr int lineControl = 3;
constexpr int modemControl = 4;
constexpr int lineStatus = 5;
constexpr int modemStatus = 6;
}  // namespace uartRegister


// The program's two ports; one object when slicer and receiver share a port.
extern ComPort* receiverPort;
extern ComPort* slicerPort;

struct ComPortAddress {
  int baseAddress;
  int irq;
};
// The PC's COM port table; {-1, -1} for a number outside 1..4.
ComPortAddress comPortAddress(int number);

}  // namespace zembrix
