#include "frame/time_of_day.h"

#include "decode/audio_line.h"

namespace zembrix {

Clock& timeOfDayClock(AudioLine* audio, Clock& steady) {
  if (audio && !audio->isLive()) return audio->sampleClock();
  return steady;
}

std::function<std::time_t()> timeOfDayFrom(Clock& clock, std::int64_t originNs, std::time_t originTime) {
  return [&clock, originNs, originTime] {
    return originTime + static_cast<std::time_t>((clock.nanoseconds() - originNs) / 1000000000);
  };
}

}  // namespace zembrix
