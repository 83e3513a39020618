// The program's clock. Tests drive a scripted one; a recording drives its sample clock.
#pragma once

#include <cstdint>

namespace zembrix {

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic time in nanoseconds from an arbitrary origin.
  virtual std::int64_t nanoseconds() = 0;
};

class SteadyClock : public Clock {
 public:
  std::int64_t nanoseconds() override;
};

}  // namespace zembrix
