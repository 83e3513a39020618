#pragma once

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "doubles/scripted_clock.h"
#include "platform/devices/modem_watcher.h"
#include "platform/pc/serial_line.h"

namespace zembrix::testing {

// Safety net for waits on the watcher's thread; a passing test never reaches it.
constexpr std::chrono::seconds watcherSafetyLimit{10};

// A modem-status device played from a script. Each scripted step ends one wait:
// the clock jumps to the step's time, the lines take its levels and the counters
// count every level change plus the step's extra counts. Reading the lines or
// the counters costs readCostNs on the clock, so a watcher that takes the time
// late is seen. With no step left a wait blocks until it is interrupted.
class FakeModemDevice : public ModemLineDevice {
 public:
  struct Extra {
    int cts = 0;
    int dsr = 0;
    int dcd = 0;
  };
  struct Step {
    std::int64_t atNs = 0;
    std::uint8_t inputs = 0;
    // Changes counted beyond the visible level change; -1 on a changed input
    // means the device counts that change only with a later step.
    Extra extra{};
    // When not 0 the wait fails with this, now and every time after.
    int waitError = 0;
  };

  static constexpr std::int64_t readCostNs = 700;

  explicit FakeModemDevice(ScriptedClock& clock) : clock_(clock) {}

  void script(const Step& step) {
    std::lock_guard lock(mutex_);
    steps_.push_back(step);
    changed_.notify_all();
  }
  void setInputs(std::uint8_t inputs) { inputs_ = inputs; }
  void setCounters(ModemCounters counters) { counters_ = counters; }
  void failReadInputs(int error) { readInputsError_ = error; }
  void failReadCounters(int error) { readCountersError_ = error; }

  // While held, a wait is begun but not yet blocking: interrupts sent then are
  // lost, as a signal is that arrives before the blocking call.
  void holdWaitEntry() {
    std::lock_guard lock(mutex_);
    entryHeld_ = true;
  }
  void releaseWaitEntry() {
    std::lock_guard lock(mutex_);
    entryHeld_ = false;
    changed_.notify_all();
  }
  // Ends every wait from now on, so a failing test can still finish.
  void rescue() {
    std::lock_guard lock(mutex_);
    rescued_ = true;
    changed_.notify_all();
  }

  bool awaitWaitsBegun(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, watcherSafetyLimit, [&] { return waitsBegun_ >= count; });
  }
  bool awaitInterruptsSent(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, watcherSafetyLimit, [&] { return interruptsSent_ >= count; });
  }
  int waitsBegun() {
    std::lock_guard lock(mutex_);
    return waitsBegun_;
  }
  int interruptsSent() {
    std::lock_guard lock(mutex_);
    return interruptsSent_;
  }

  int waitForChange() override {
    std::unique_lock lock(mutex_);
    ++waitsBegun_;
    changed_.notify_all();
    if (refusal_) return refusal_;
    changed_.wait(lock, [&] { return !entryHeld_ || rescued_; });
    blocking_ = true;
    interrupted_ = false;
    changed_.wait(lock, [&] { return !steps_.empty() || interrupted_ || rescued_; });
    blocking_ = false;
    if (interrupted_ || steps_.empty()) return EINTR;
    Step step = steps_.front();
    steps_.pop_front();
    if (step.waitError) return refusal_ = step.waitError;
    apply(step);
    return 0;
  }

  int readInputs(std::uint8_t& inputs) override {
    clock_.advance(readCostNs);
    if (readInputsError_) return readInputsError_;
    inputs = inputs_;
    return 0;
  }

  int readCounters(ModemCounters& counters) override {
    clock_.advance(readCostNs);
    if (readCountersError_) return readCountersError_;
    counters = counters_;
    return 0;
  }

  void interruptWait() override {
    std::lock_guard lock(mutex_);
    ++interruptsSent_;
    if (blocking_) interrupted_ = true;
    changed_.notify_all();
  }

 private:
  void apply(const Step& step) {
    std::uint8_t changed = inputs_ ^ step.inputs;
    auto count = [&](std::uint32_t& counter, std::uint8_t bit, int extra) {
      counter += static_cast<std::uint32_t>(((changed & bit) ? 1 : 0) + extra);
    };
    count(counters_.cts, modemInput::cts, step.extra.cts);
    count(counters_.dsr, modemInput::dsr, step.extra.dsr);
    count(counters_.dcd, modemInput::dcd, step.extra.dcd);
    inputs_ = step.inputs;
    clock_.now = step.atNs;
  }

  ScriptedClock& clock_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Step> steps_;
  std::uint8_t inputs_ = 0;
  ModemCounters counters_{};
  int readInputsError_ = 0;
  int readCountersError_ = 0;
  int refusal_ = 0;
  bool entryHeld_ = false;
  bool blocking_ = false;
  bool interrupted_ = false;
  bool rescued_ = false;
  int waitsBegun_ = 0;
  int interruptsSent_ = 0;
};

// Records what a watcher reports. Read it only after the watcher has moved on
// to its next wait or has stopped.
class RecordingModemSink : public ModemStatusSink {
 public:
  struct Report {
    std::uint8_t inputs;
    std::int64_t timeNs;
    bool operator==(const Report&) const = default;
  };
  void modemInputsChanged(std::uint8_t inputs, std::int64_t timeNs) override {
    reports.push_back({inputs, timeNs});
  }
  std::vector<Report> reports;
};

}  // namespace zembrix::testing
