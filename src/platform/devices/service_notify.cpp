#include "platform/devices/service_notify.h"

#include <systemd/sd-daemon.h>

namespace zembrix {

ServiceNotifier::ServiceNotifier(Clock& clock) : clock_(clock) {
  std::uint64_t usec = 0;
  if (sd_watchdog_enabled(0, &usec) > 0) intervalNs_ = static_cast<std::int64_t>(usec) * 1000;
}

void ServiceNotifier::ready() { sd_notify(0, "READY=1"); }

void ServiceNotifier::alive() {
  if (intervalNs_ <= 0) return;
  const std::int64_t now = clock_.nanoseconds();
  if (pinged_ && now - lastPingNs_ < intervalNs_ / 2) return;
  pinged_ = true;
  lastPingNs_ = now;
  sd_notify(0, "WATCHDOG=1");
}

void ServiceNotifier::stopping() { sd_notify(0, "STOPPING=1"); }

}  // namespace zembrix
