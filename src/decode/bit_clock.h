// Software bit clock: turns the durations of the slicer's level intervals into
// a number of bits, carrying what is left over from one interval to the next.
#pragma once

#include <cstdint>

namespace zembrix {

class BitClock {
 public:
  // The timer count as this decoder has always taken it (a little longer than
  // the nominal 1/1193182 s); the phase tracking absorbs the difference.
  static constexpr double timerUnitSeconds = 8.388e-7;

  explicit BitClock(int bitRate);

  // Adds one interval of the given timer counts whose bits all have the same
  // value, and returns how many bit periods it spans.
  // Inline: the decoder calls it for every change, and the phases stay in
  // registers between the steps.
  int advance(std::uint32_t durationCounts, bool bitsAreOnes);

  double bitPeriod() const { return bitPeriod_; }
  double phase() const { return phase_; }
  double phaseOffset() const { return phaseOffset_; }

 private:
  double bitPeriod_;
  double halfPeriod_;
  double phase_ = 0.0;
  double phaseOffset_ = 0.0;
};

inline int BitClock::advance(std::uint32_t durationCounts, bool bitsAreOnes) {
  // A fifteenth of the error a step, as a product: a division would hold up
  // the next interval, whose threshold waits for it.
  constexpr double offsetFollowing = 1.0 / 15.0;
  const double threshold = phaseOffset_ + halfPeriod_;
  // A branch on each bit: the processor guesses how many bits the interval
  // holds and goes on with the next one at once, where a count worked out with
  // no branch would hold it up until the phase is known.
  double phase = phase_ + durationCounts;
  int bits = 0;
  while (phase >= threshold) {
    ++bits;
    phase -= bitPeriod_;
  }
  phase_ = phase;
  // Follow the average timing error at the ends of runs of ones, slowly, so
  // that one noisy edge moves the clock little.
  if (bitsAreOnes) phaseOffset_ += (phase - phaseOffset_) * offsetFollowing;
  return bits;
}

}  // namespace zembrix
