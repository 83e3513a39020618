#include "decode/bit_clock.h"

namespace zembrix {
namespace {
constexpr int shortRunBits = 4;
// A fifteenth of the error a step, as a product: a division would hold up
// the next interval, whose threshold waits for it.
constexpr double offsetFollowing = 1.0 / 15.0;
}

BitClock::BitClock(int bitRate)
    : bitPeriod_(1.0 / (bitRate * timerUnitSeconds)), halfPeriod_(0.5 / (bitRate * timerUnitSeconds)) {}

int BitClock::advance(std::uint32_t durationCounts, bool bitsAreOnes) {
  phase_ += durationCounts;
  const double threshold = phaseOffset_ + halfPeriod_;
  // Most intervals hold a few bits: the phases after each of them are worked
  // out side by side and the one left is picked, with no branch on each bit,
  // whose outcome is as random as the data.
  double after[shortRunBits + 1];
  after[0] = phase_;
  int bits = 0;
  for (int step = 0; step < shortRunBits; ++step) {
    after[step + 1] = after[step] - bitPeriod_;
    bits += after[step] >= threshold ? 1 : 0;
  }
  phase_ = after[bits];
  while (phase_ >= threshold) {
    ++bits;
    phase_ -= bitPeriod_;
  }
  // Follow the average timing error at the ends of runs of ones, slowly, so
  // that one noisy edge moves the clock little.
  if (bitsAreOnes) phaseOffset_ += (phase_ - phaseOffset_) * offsetFollowing;
  return bits;
}

}  // namespace zembrix
