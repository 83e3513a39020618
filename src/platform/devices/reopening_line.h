// A serial line that outlives its device: when the device goes away (a USB
// adapter unplugged) the operator is told once, and the device is looked for
// again once a second on the clock it is given until it comes back, when it gets
// the settings and the watcher it had. While it is away, bytes are dropped,
// the transmitter is ready and the inputs are low.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/common/clock.h"
#include "platform/pc/serial_line.h"

namespace zembrix {

class ReopeningLine : public SerialLine {
 public:
  static constexpr std::int64_t retryNs = 1'000'000'000;

  // Gives a line on the device when it is there again, else nullptr (and no notice).
  using Opener = std::function<std::unique_ptr<SerialLine>()>;

  // label names port and device in notices, e.g. "COM2 (/dev/ttyUSB0)".
  ReopeningLine(std::string label, std::unique_ptr<SerialLine> line, Opener opener, Clock& clock);
  // A device not there yet (an adapter not plugged in at start): told once,
  // with why it could not be opened, then looked for as an unplugged one.
  ReopeningLine(std::string label, int openError, const std::string& reason, Opener opener, Clock& clock);
  ~ReopeningLine() override;

  void setSpeed(unsigned bitsPerSecond) override;
  void setFraming(int dataBits, char parity, int stopBits) override;
  void setModemControl(bool dtr, bool rts) override;
  void write(std::uint8_t byte) override;
  bool transmitterReady() override;
  std::uint8_t modemInputs() override;
  void watchModemInputs(ModemStatusSink* sink) override;
  // Those of every device this line has had.
  std::uint64_t missedChanges() const override;
  int deviceGoneError() override;
  void serviceDevice() override;

  bool deviceThere() const;
  // Called on the main loop's thread once the device is back and set up again.
  void onReturn(std::function<void()> handler) { onReturn_ = std::move(handler); }

 private:
  struct Framing {
    int dataBits;
    char parity;
    int stopBits;
  };
  struct ModemControl {
    bool dtr;
    bool rts;
  };

  void dropDevice(int error);
  void reopen();
  void restoreSettings(SerialLine& line);

  const std::string label_;
  Opener opener_;
  std::function<void()> onReturn_;
  Clock& clock_;
  std::int64_t nextLookNs_;
  // What the port asked for, given again to a device that comes back.
  std::optional<unsigned> speed_;
  std::optional<Framing> framing_;
  std::optional<ModemControl> modemControl_;
  ModemStatusSink* sink_ = nullptr;
  std::uint64_t missedBefore_ = 0;
  int goneError_ = 0;
  // The interrupt handler reads the line status on the watcher's thread while
  // the main loop may be swapping the device.
  mutable std::mutex lineMutex_;
  std::unique_ptr<SerialLine> line_;
};

// COMn's tty (comName "COM2") as a line that outlives its device; one that
// cannot be opened yet is waited for. lineClock times the modem-input changes,
// lookClock the looks for a device that is away.
std::unique_ptr<ReopeningLine> openReopeningTty(const std::string& comName, const std::string& path,
                                                Clock& lineClock, Clock& lookClock);

}  // namespace zembrix
