#include "platform/common/wake_signal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace zembrix {

WakeSignal::WakeSignal() : descriptor_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeSignal::~WakeSignal() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

void WakeSignal::notify() {
  // A look first: the exchange would take the line from the waiting reader each time.
  if (descriptor_ < 0 || !armed_.load(std::memory_order_seq_cst) || !armed_.exchange(false, std::memory_order_seq_cst))
    return;
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t written = ::write(descriptor_, &one, sizeof one);
}

void WakeSignal::disarm() {
  armed_.store(false, std::memory_order_seq_cst);
  std::uint64_t count = 0;
  if (descriptor_ >= 0) [[maybe_unused]] ssize_t got = ::read(descriptor_, &count, sizeof count);
}

WakeSignal& sampleWakeSignal() {
  static WakeSignal signal;
  return signal;
}

}  // namespace zembrix
