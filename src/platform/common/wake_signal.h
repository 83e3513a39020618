// Wakes the main loop from its idle wait when the interrupt path has stored
// samples. One system call per wait, not per sample: the loop arms it just
// before it waits and only an armed signal is sent.
#pragma once

#include <atomic>

namespace zembrix {

class WakeSignal {
 public:
  WakeSignal();
  ~WakeSignal();
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  // Becomes readable once notified after arm(); -1 when none could be made.
  int descriptor() const { return descriptor_; }
  void arm() { armed_.store(true, std::memory_order_seq_cst); }
  // Called by the interrupt path after it stored something.
  void notify();
  // After the wait: no more signals until the next arm(), and none pending.
  void disarm();

 private:
  int descriptor_;
  std::atomic<bool> armed_{false};
};

// The program's signal, which the virtual PC notifies after each interrupt.
WakeSignal& sampleWakeSignal();

}  // namespace zembrix
