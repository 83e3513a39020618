// The PC the tracker was written for, modelled on Linux: four UARTs wired to
// serial lines, the master 8259, channel 0 (and the speaker's channel 2) of the
// 8254 on the program clock, the speaker gate, interrupt vectors and memory
// locking. Modem-status changes reported by a line raise the UART's interrupt
// at once, on the line's own thread, with the timer frozen at the change.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/common/clock.h"
#include "platform/pc/machine.h"
#include "platform/pc/pc_ports.h"
#include "platform/pc/serial_line.h"

namespace zembrix {

class Pit8254 {
 public:
  static constexpr double inputHz = pcPort::timerInputHz;

  explicit Pit8254(Clock& clock) : clock_(clock), start_(clock.nanoseconds()) {}

  void writeCommand(std::uint8_t command, std::int64_t timeNs);
  void writeData(int channel, std::uint8_t value, std::int64_t timeNs);
  std::uint8_t readData(int channel);
  // Channel 0's count at a moment: it runs down from its reload value, once per input clock.
  std::uint16_t countAt(std::int64_t timeNs) const;
  // Divisor of channel 2 (the speaker's tone), 0 until programmed.
  std::uint32_t toneDivisor() const { return channels_[2].reload; }

 private:
  struct Channel {
    std::uint32_t reload = 65536;
    std::uint8_t pendingLow = 0;
    bool expectHigh = false;
    std::uint16_t latched = 0;
    bool latchedValid = false;
    bool readHigh = false;
  };

  Clock& clock_;
  std::int64_t start_;
  std::array<Channel, 3> channels_{};
};

class VirtualPc : public PortBus, public InterruptVectors, public MemoryLock {
 public:
  // Opens the line behind COMn the first time its UART is touched.
  using LineFactory = std::function<std::unique_ptr<SerialLine>(int comNumber)>;
  // Called with the speaker's tone in Hz when it starts, 0 when it stops.
  using ToneListener = std::function<void(double hz)>;

  VirtualPc(Clock& clock, LineFactory lineFactory);
  ~VirtualPc() override;

  std::uint8_t in(std::uint16_t port) override;
  void out(std::uint16_t port, std::uint8_t value) override;
  InterruptHandler vector(int number) override;
  void setVector(int number, InterruptHandler handler) override;
  int lock(const void* address, std::size_t size) override;

  void onTone(ToneListener listener) { toneListener_ = std::move(listener); }
  // Lets every opened line look after its device; from the main loop, once a pass.
  void serviceLines();
  // Sum of the changes the lines could not report.
  std::uint64_t missedModemChanges();
  std::uint8_t picMask();

 private:
  struct Uart;
  class LineSink;

  Uart* uartAt(std::uint16_t port, int* offset);
  Uart& openedUart(int index);
  std::uint8_t readUart(Uart& uart, int offset);
  void writeUart(Uart& uart, int offset, std::uint8_t value);
  void writeSpeakerGate(std::uint8_t value);
  void modemInputsChanged(int index, std::uint8_t inputs, std::int64_t timeNs);
  std::int64_t timerTime();

  Clock& clock_;
  LineFactory lineFactory_;
  ToneListener toneListener_;
  // Held by every port access and by a handler for its whole run, so handlers
  // never overlap each other or the main program's accesses.
  std::mutex stateMutex_;
  std::array<std::unique_ptr<Uart>, 4> uarts_;
  Pit8254 pit_;
  std::uint8_t picMask_ = 0xF8;
  std::uint8_t speakerGate_ = 0;
  std::array<InterruptHandler, 256> vectors_{};
};

}  // namespace zembrix
