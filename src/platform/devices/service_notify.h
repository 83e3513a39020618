// The service manager's view of the tracker: ready once its inputs are open,
// and alive for as long as its main loop turns, so a hung tracker is
// restarted. Without a manager listening (no NOTIFY_SOCKET) nothing is sent.
#pragma once

#include <cstdint>

#include "platform/common/clock.h"

namespace zembrix {

class ServiceNotifier {
 public:
  // clock: real time, which the manager's watchdog runs on.
  explicit ServiceNotifier(Clock& clock);

  void ready();
  // Called on every pass: a ping goes out at half the watchdog's interval.
  void alive();
  void stopping();

  std::int64_t watchdogIntervalNs() const { return intervalNs_; }

 private:
  Clock& clock_;
  std::int64_t intervalNs_ = 0;  // 0: the manager watches no interval
  std::int64_t lastPingNs_ = 0;
  bool pinged_ = false;
};

}  // namespace zembrix
