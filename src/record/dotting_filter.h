// Keeps the voice and takes out the 4800 Hz dotting a call ends with: a
// fourth-order low-pass at 3 kHz, and a notch on the dotting itself where
// the rate carries it. The state carries across blocks, so a call's file has
// no clicks.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zembrix {

class DottingFilter {
 public:
  explicit DottingFilter(double rateHz);
  // In place.
  void apply(std::span<std::int16_t> samples);

 private:
  struct Biquad {
    double b0, b1, b2, a1, a2;
    double z1 = 0, z2 = 0;
    double step(double x) {
      double y = b0 * x + z1;
      z1 = b1 * x - a1 * y + z2;
      z2 = b2 * x - a2 * y;
      return y;
    }
  };
  std::vector<Biquad> stages_;
};

}  // namespace zembrix
