#pragma once

#include <cstdint>

#include "platform/common/clock.h"

namespace zembrix::testing {

// Time moves only when a test moves it.
class ScriptedClock : public Clock {
 public:
  std::int64_t nanoseconds() override { return now; }
  void advance(std::int64_t deltaNs) { now += deltaNs; }
  std::int64_t now = 0;
};

}  // namespace zembrix::testing
