// A serial line on a Linux tty: what the UART model asks of its line, through
// termios and the modem-line ioctls. A pseudo-terminal has no modem lines but
// still carries data, so failing modem-line calls never stop sending.
#pragma once

#include <pthread.h>
#include <termios.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/common/clock.h"
#include "platform/devices/modem_watcher.h"
#include "platform/pc/serial_line.h"

namespace zembrix {

// The device of COMn: TRACKCOMn when set and not empty, else /dev/ttyS<n-1>.
std::string comDevicePath(int comNumber);

// modemInput bits from TIOCM_* line bits.
std::uint8_t modemInputsFromLines(int lineBits);

// Termios edits, kept apart from the device so they can be checked directly.
void makeTermiosRaw(termios& settings);
// One of the nine rates 300..115200; any other rate leaves settings alone and gives false.
bool setTermiosSpeed(termios& settings, unsigned bitsPerSecond);
// dataBits 5..8 (others leave the size alone), parity 'N', 'O', 'E', 'M' or 'S', stopBits 1 or 2.
void setTermiosFraming(termios& settings, int dataBits, char parity, int stopBits);

// The modem-status ioctls of one open tty. The wait is ended by a signal whose
// handler does nothing, installed without SA_RESTART.
class TtyModemDevice : public ModemLineDevice {
 public:
  explicit TtyModemDevice(int fd);
  int waitForChange() override;
  int readInputs(std::uint8_t& inputs) override;
  int readCounters(ModemCounters& counters) override;
  void interruptWait() override;

 private:
  int fd_;
  std::atomic<pthread_t> waiter_{};
  std::atomic<bool> waiting_{false};
};

class TtyLine : public SerialLine {
 public:
  // Takes over fd, an open tty already made raw. portLabel names it in notices.
  TtyLine(int fd, std::string portLabel, Clock& clock);
  ~TtyLine() override;
  TtyLine(const TtyLine&) = delete;
  TtyLine& operator=(const TtyLine&) = delete;

  void setSpeed(unsigned bitsPerSecond) override;
  void setFraming(int dataBits, char parity, int stopBits) override;
  void setModemControl(bool dtr, bool rts) override;
  void write(std::uint8_t byte) override;
  bool transmitterReady() override;
  std::uint8_t modemInputs() override;
  void watchModemInputs(ModemStatusSink* sink) override;
  std::uint64_t missedChanges() const override { return watcher_.missedChanges(); }
  // Seen by a refused write or ioctl, by the watcher, or asked of the device here.
  int deviceGoneError() override;

  // Bytes lost: refused by the device, or written while the transmitter was busy.
  std::uint64_t droppedBytes() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  template <typename Edit>
  void editSettings(Edit edit);

  int fd_;
  TtyModemDevice device_;
  ModemWatcher watcher_;
  std::atomic<std::uint64_t> dropped_{0};
  std::atomic<int> goneError_{0};
};

// Opens path for COM port comName ("COM1"). When it cannot be opened as a tty,
// posts "COM1: cannot open <path>: <reason>" and returns nullptr.
std::unique_ptr<TtyLine> openTtyLine(const std::string& comName, const std::string& path, Clock& clock);
// The same without a notice: the errno value goes to *error instead.
std::unique_ptr<TtyLine> openTtyQuietly(const std::string& comName, const std::string& path, Clock& clock,
                                        int* error);

// Why a path could not be opened as a tty, as notices tell it.
std::string ttyOpenErrorText(int error);

// The label notices give the line of comName on path: "COM1 (/dev/ttyUSB0)".
std::string ttyLineLabel(const std::string& comName, const std::string& path);

}  // namespace zembrix
