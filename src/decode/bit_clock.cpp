#include "decode/bit_clock.h"

namespace zembrix {

BitClock::BitClock(int bitRate)
    : bitPeriod_(1.0 / (bitRate * timerUnitSeconds)), halfPeriod_(0.5 / (bitRate * timerUnitSeconds)) {}

int BitClock::advance(std::uint32_t durationCounts, bool bitsAreOnes) {
  phase_ += durationCounts;
  const double threshold = phaseOffset_ + halfPeriod_;
  int bits = 0;
  while (phase_ >= threshold) {
    ++bits;
    phase_ -= bitPeriod_;
  }
  // Follow the average timing error at the ends of runs of ones, slowly, so
  // that one noisy edge moves the clock little.
  if (bitsAreOnes) phaseOffset_ += (phase_ - phaseOffset_) / 15.0;
  return bits;
}

}  // namespace zembrix
