#include "platform/devices/modem_watcher.h"

#include <cerrno>
#include <system_error>

#include "platform/common/notices.h"

namespace zembrix {
namespace {

// How long stop() waits before it repeats an interrupt that may have been lost.
constexpr std::chrono::milliseconds interruptRepeat{20};

std::string reasonText(int error) {
  if (error == EINVAL || error == ENOTTY || error == noIoctlCommandError)
    return "not supported by this device";
  return std::generic_category().message(error);
}

}  // namespace

ModemWatcher::ModemWatcher(ModemLineDevice& device, Clock& clock, std::string portLabel)
    : device_(device), clock_(clock), portLabel_(std::move(portLabel)) {}

ModemWatcher::~ModemWatcher() { stop(); }

bool ModemWatcher::start(ModemStatusSink& sink) {
  stop();
  // The starting levels are read before the thread exists, so a change right
  // after start is either reported or counted as missed.
  std::uint8_t inputs = 0;
  if (int error = device_.readInputs(inputs)) {
    postNotice(portLabel_ + ": cannot read modem-status lines: " + reasonText(error));
    return false;
  }
  lastInputs_ = inputs & modemInput::all;
  counting_ = true;
  if (int error = device_.readCounters(lastCounters_)) {
    postNotice(portLabel_ + ": cannot count missed modem-status changes: " + reasonText(error));
    counting_ = false;
  }
  uncounted_ = {};
  goneError_ = 0;
  sink_ = &sink;
  stopRequested_ = false;
  {
    std::lock_guard lock(endMutex_);
    ended_ = false;
  }
  thread_ = std::thread([this] { run(); });
  return true;
}

void ModemWatcher::stop() {
  if (!thread_.joinable()) return;
  stopRequested_ = true;
  {
    std::unique_lock lock(endMutex_);
    while (!ended_) {
      device_.interruptWait();
      endChanged_.wait_for(lock, interruptRepeat, [this] { return ended_; });
    }
  }
  thread_.join();
}

bool ModemWatcher::awaitEnd(std::chrono::milliseconds limit) {
  std::unique_lock lock(endMutex_);
  return endChanged_.wait_for(lock, limit, [this] { return ended_; });
}

void ModemWatcher::run() {
  while (!stopRequested_) {
    int waitError = device_.waitForChange();
    // The time of the change is the moment the wait returns, before anything else.
    std::int64_t timeNs = clock_.nanoseconds();
    if (stopRequested_) break;
    if (waitError != 0 && waitError != EINTR) {
      refused("cannot wait for modem-status changes", waitError);
      break;
    }
    if (!takeReading(timeNs)) break;
  }
  finish();
}

bool ModemWatcher::takeReading(std::int64_t timeNs) {
  // Counters before lines: a change between the two reads is then seen before
  // it is counted, never counted as missed when it was not.
  ModemCounters counters;
  bool counted = counting_ && device_.readCounters(counters) == 0;
  std::uint8_t inputs = 0;
  if (int error = device_.readInputs(inputs)) {
    refused("cannot read modem-status lines", error);
    return false;
  }
  inputs &= modemInput::all;
  std::uint8_t changed = inputs ^ lastInputs_;
  if (counting_) countMissed(changed, counted ? &counters : nullptr);
  if (changed) {
    lastInputs_ = inputs;
    sink_->modemInputsChanged(inputs, timeNs);
  }
  return true;
}

void ModemWatcher::refused(const std::string& what, int error) {
  if (meansDeviceGone(error))
    goneError_.store(error, std::memory_order_release);
  else
    postNotice(portLabel_ + ": " + what + ": " + reasonText(error));
}

void ModemWatcher::countMissed(std::uint8_t changed, const ModemCounters* counters) {
  const std::array<std::uint8_t, 3> bits = {modemInput::cts, modemInput::dsr, modemInput::dcd};
  std::array<std::uint32_t, 3> counted = {};
  if (counters) {
    // Unsigned differences stay right when a device counter wraps.
    counted = {counters->cts - lastCounters_.cts, counters->dsr - lastCounters_.dsr,
               counters->dcd - lastCounters_.dcd};
    lastCounters_ = *counters;
  }
  std::uint64_t newlyMissed = 0;
  for (std::size_t i = 0; i < bits.size(); ++i) {
    std::int64_t balance = uncounted_[i] + counted[i] - ((changed & bits[i]) ? 1 : 0);
    if (balance > 0) {
      newlyMissed += static_cast<std::uint64_t>(balance);
      balance = 0;
    }
    uncounted_[i] = balance;
  }
  if (newlyMissed) missed_.fetch_add(newlyMissed, std::memory_order_relaxed);
}

void ModemWatcher::finish() {
  std::lock_guard lock(endMutex_);
  ended_ = true;
  endChanged_.notify_all();
}

}  // namespace zembrix
