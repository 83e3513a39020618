#include "record/dotting_filter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zembrix {
namespace {

constexpr double cutoffHz = 3000;
constexpr double dottingHz = 4800;
constexpr double notchQ = 2;

// The two sections of a Butterworth of order four differ only in their Q.
constexpr double butterworthQ[] = {0.54119610, 1.30656296};

struct Coefficients {
  double b0, b1, b2, a1, a2;
};

Coefficients lowPass(double q, double rateHz) {
  double w = 2 * std::numbers::pi * cutoffHz / rateHz;
  double alpha = std::sin(w) / (2 * q);
  double c = std::cos(w);
  double a0 = 1 + alpha;
  return {(1 - c) / 2 / a0, (1 - c) / a0, (1 - c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
}

Coefficients notch(double rateHz) {
  double w = 2 * std::numbers::pi * dottingHz / rateHz;
  double alpha = std::sin(w) / (2 * notchQ);
  double c = std::cos(w);
  double a0 = 1 + alpha;
  return {1 / a0, -2 * c / a0, 1 / a0, -2 * c / a0, (1 - alpha) / a0};
}

}  // namespace

// Below twice the dotting's frequency the decimation before has taken it out.
DottingFilter::DottingFilter(double rateHz) {
  std::vector<Coefficients> sections{lowPass(butterworthQ[0], rateHz), lowPass(butterworthQ[1], rateHz)};
  if (rateHz > 2 * dottingHz) sections.push_back(notch(rateHz));
  for (const Coefficients& k : sections) stages_.push_back(Biquad{k.b0, k.b1, k.b2, k.a1, k.a2});
}

void DottingFilter::apply(std::span<std::int16_t> samples) {
  for (std::int16_t& sample : samples) {
    double value = sample;
    for (Biquad& stage : stages_) value = stage.step(value);
    sample = static_cast<std::int16_t>(std::clamp(std::lround(value), -32768L, 32767L));
  }
}

}  // namespace zembrix
