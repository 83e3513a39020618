#include "platform/common/clock.h"

#include <chrono>

namespace zembrix {

std::int64_t SteadyClock::nanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace zembrix
