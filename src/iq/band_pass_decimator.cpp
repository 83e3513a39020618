#include "iq/band_pass_decimator.h"

#include <algorithm>
#include <cstring>

#include "platform/common/wide_clones.h"

namespace zembrix {
namespace {

constexpr std::size_t samplesPerVector = 4;  // complex samples in eight floats
using Floats = float __attribute__((vector_size(32)));

// The dot product of count interleaved samples with the doubled taps: eight
// floats at a time, the real and imaginary products gathered apart and
// combined once at the end.
ZEMBRIX_WIDE_CLONES
IqSample dotProduct(const float* samples, const float* realTwice, const float* imaginaryTwice, std::size_t count) {
  Floats byReal{};
  Floats byImaginary{};
  for (std::size_t at = 0; at < 2 * count; at += 8) {
    Floats x, r, i;
    std::memcpy(&x, samples + at, sizeof x);
    std::memcpy(&r, realTwice + at, sizeof r);
    std::memcpy(&i, imaginaryTwice + at, sizeof i);
    byReal += r * x;       // a c, a d for tap a + ib and sample c + id
    byImaginary += i * x;  // b c, b d
  }
  float real = 0;
  float imaginary = 0;
  for (int k = 0; k < 8; k += 2) {
    real += byReal[k] - byImaginary[k + 1];
    imaginary += byReal[k + 1] + byImaginary[k];
  }
  return {real, imaginary};
}

}  // namespace

BandPassDecimator::BandPassDecimator(std::span<const IqSample> taps, unsigned factor)
    : factor_(factor),
      length_((taps.size() + samplesPerVector - 1) / samplesPerVector * samplesPerVector),
      realTwice_(2 * length_),
      imaginaryTwice_(2 * length_),
      held_(length_ - 1),
      next_(length_ - 1) {
  // Reversed, so that the oldest sample meets the first float; the taps
  // added to round the length up are zero and weigh samples older still.
  for (std::size_t k = 0; k < taps.size(); ++k) {
    const std::size_t at = 2 * (length_ - 1 - k);
    realTwice_[at] = realTwice_[at + 1] = taps[k].real();
    imaginaryTwice_[at] = imaginaryTwice_[at + 1] = taps[k].imag();
  }
}

void BandPassDecimator::process(std::span<const IqSample> input, std::vector<IqSample>& output) {
  held_.insert(held_.end(), input.begin(), input.end());
  const auto* floats = reinterpret_cast<const float*>(held_.data());
  for (; next_ < held_.size(); next_ += factor_) {
    const std::size_t oldest = next_ + 1 - length_;
    output.push_back(dotProduct(floats + 2 * oldest, realTwice_.data(), imaginaryTwice_.data(), length_));
  }
  // Only the samples the next output reaches back to are kept; with a step
  // longer than the taps, that may be none of those held yet.
  const std::size_t dropped = std::min(next_ + 1 - length_, held_.size());
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(dropped));
  next_ -= dropped;
}

}  // namespace zembrix
