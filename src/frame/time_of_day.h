// The program's time of day, now, and the clock it follows.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>

#include "platform/common/clock.h"

namespace zembrix {

class AudioLine;

// A recording read from a file keeps its sample clock, so it decodes alike at
// any speed; live audio and a hardware slicer follow the real clock, so time
// goes on while a sender pauses. Audio edges are timed on the sample clock either way.
Clock& timeOfDayClock(AudioLine* audio, Clock& steady);

// Seconds since 1970: originTime plus the whole seconds the clock has run
// since originNs. The clock must outlive the function.
std::function<std::time_t()> timeOfDayFrom(Clock& clock, std::int64_t originNs, std::time_t originTime);

}  // namespace zembrix
