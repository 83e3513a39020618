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

}  // namespace zembrix
