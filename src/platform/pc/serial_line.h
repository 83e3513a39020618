// What stands behind one UART: a serial line to a device, or nothing at all.
// The UART model turns register traffic into these calls.
#pragma once

#include <cerrno>
#include <cstdint>

namespace zembrix {

// What a serial device answers once it has been unplugged (or its tty hung up).
inline bool meansDeviceGone(int error) { return error == EIO || error == ENODEV || error == ENXIO; }

// Modem-status inputs as the UART's modem status register shows them.
namespace modemInput {
constexpr std::uint8_t cts = 0x10;
constexpr std::uint8_t dsr = 0x20;
constexpr std::uint8_t ri = 0x40;
constexpr std::uint8_t dcd = 0x80;
constexpr std::uint8_t all = cts | dsr | ri | dcd;
}  // namespace modemInput

class ModemStatusSink {
 public:
  virtual ~ModemStatusSink() = default;
  // Called from the line's own watcher, at once after a change, with the time of
  // the change on the program clock.
  virtual void modemInputsChanged(std::uint8_t inputs, std::int64_t timeNs) = 0;
  // After the changes of one stretch of input (an audio block) were reported.
  virtual void changesReported() {}
};

class SerialLine {
 public:
  virtual ~SerialLine() = default;
  virtual void setSpeed(unsigned bitsPerSecond) = 0;
  virtual void setFraming(int dataBits, char parity, int stopBits) = 0;
  virtual void setModemControl(bool dtr, bool rts) = 0;
  virtual void write(std::uint8_t byte) = 0;
  // Whether the next write is taken at once (the transmit holding register is empty).
  virtual bool transmitterReady() = 0;
  // The modem-status inputs now (modemInput bits).
  virtual std::uint8_t modemInputs() = 0;
  // Starts reporting input changes to the sink; nullptr stops it.
  virtual void watchModemInputs(ModemStatusSink* sink) = 0;
  // Input changes the line knows it could not report (data lost).
  virtual std::uint64_t missedChanges() const { return 0; }
  // 0 while the device is there, else the error that showed it has gone away.
  virtual int deviceGoneError() { return 0; }
  // Called from the main loop on every pass: a line whose device went away
  // looks for it again.
  virtual void serviceDevice() {}
};

// Nothing attached: writes vanish, inputs stay low, nothing ever changes.
class NoLine : public SerialLine {
 public:
  void setSpeed(unsigned) override {}
  void setFraming(int, char, int) override {}
  void setModemControl(bool, bool) override {}
  void write(std::uint8_t) override {}
  bool transmitterReady() override { return true; }
  std::uint8_t modemInputs() override { return 0; }
  void watchModemInputs(ModemStatusSink*) override {}
};

}  // namespace zembrix
