// The first stage of the control channel's chain: a band-pass around the
// channel with complex taps, computed only at every factor-th input sample.
// liquid's firdecim does the same sample by sample through its window, at
// about a third of the speed; this one works on the block where it lies.
#pragma once

#include <span>
#include <vector>

#include "iq/iq_format.h"

namespace zembrix {

class BandPassDecimator {
 public:
  // taps[0] weighs the newest sample, as a convolution does.
  BandPassDecimator(std::span<const IqSample> taps, unsigned factor);

  // Appends one output for every factor-th sample of input, the first for the
  // very first sample read, and keeps what a later output still needs.
  void process(std::span<const IqSample> input, std::vector<IqSample>& output);

 private:
  unsigned factor_;
  std::size_t length_;  // taps, rounded up to whole vectors
  // Each tap's real and imaginary part twice, oldest sample first, to meet the interleaved samples.
  std::vector<float> realTwice_;
  std::vector<float> imaginaryTwice_;
  std::vector<IqSample> held_;  // the last length_ - 1 samples and those not yet reached
  std::size_t next_;            // index in held_ of the sample the next output ends at
};

}  // namespace zembrix
