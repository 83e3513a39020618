// Reports the modem-status inputs of a serial device as they change, each with
// the program-clock time of the change. The device's wait blocks and has no
// poll event, so the watcher runs on a thread of its own.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/common/clock.h"
#include "platform/pc/serial_line.h"

namespace zembrix {

// The device's own count of changes per input. RI has none here: on 8250 ports
// its counter counts only trailing edges, so it cannot be set against levels.
struct ModemCounters {
  std::uint32_t cts = 0;
  std::uint32_t dsr = 0;
  std::uint32_t dcd = 0;
};

// The modem-status side of a serial device. Operations return 0 or an errno value.
class ModemLineDevice {
 public:
  virtual ~ModemLineDevice() = default;
  // Blocks until an input changes; EINTR when interrupted, another value when
  // the device refuses to wait.
  virtual int waitForChange() = 0;
  // The inputs now, as modemInput bits.
  virtual int readInputs(std::uint8_t& inputs) = 0;
  virtual int readCounters(ModemCounters& counters) = 0;
  // Ends a wait in progress on the watcher's thread. Like a signal it may be
  // lost when the wait has not begun yet; the watcher repeats it until it stops.
  virtual void interruptWait() = 0;
};

// Some drivers let the kernel's "no such ioctl" code through to user space.
constexpr int noIoctlCommandError = 515;

class ModemWatcher {
 public:
  // portLabel names port and device in notices, e.g. "COM1 (/dev/ttyUSB0)".
  ModemWatcher(ModemLineDevice& device, Clock& clock, std::string portLabel);
  ~ModemWatcher();
  ModemWatcher(const ModemWatcher&) = delete;
  ModemWatcher& operator=(const ModemWatcher&) = delete;

  // Reads the inputs as they are now and reports every later change to the sink.
  // A device without modem lines gets a notice and no thread; returns whether
  // watching began. A running watcher is stopped first.
  bool start(ModemStatusSink& sink);
  // Ends the thread and waits for it. Never call it from the sink.
  void stop();
  // Waits until the thread has ended, by stop() or because the device gave up;
  // false when limit passed first.
  bool awaitEnd(std::chrono::milliseconds limit);
  // Changes the device counted but the watcher never saw (data lost).
  std::uint64_t missedChanges() const { return missed_.load(std::memory_order_relaxed); }
  // The error that ended the thread because the device went away, else 0.
  // The line that owns the device tells the operator; the watcher does not.
  int deviceGoneError() const { return goneError_.load(std::memory_order_acquire); }

 private:
  void run();
  bool takeReading(std::int64_t timeNs);
  void refused(const std::string& what, int error);
  void countMissed(std::uint8_t changed, const ModemCounters* counters);
  void finish();

  ModemLineDevice& device_;
  Clock& clock_;
  std::string portLabel_;
  ModemStatusSink* sink_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stopRequested_{false};
  std::mutex endMutex_;
  std::condition_variable endChanged_;
  bool ended_ = true;

  // Owned by the watcher's thread while it runs.
  std::uint8_t lastInputs_ = 0;
  bool counting_ = false;
  ModemCounters lastCounters_;
  // Per input, changes counted minus changes seen, not yet taken as missed;
  // below zero when a change was seen before the device counted it.
  std::array<std::int64_t, 3> uncounted_{};
  std::atomic<std::uint64_t> missed_{0};
  std::atomic<int> goneError_{0};
};

}  // namespace zembrix
