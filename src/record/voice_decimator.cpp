#include "record/voice_decimator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "iq/low_pass_taps.h"

namespace zembrix {
namespace {

constexpr double passHz = 3000;
constexpr double stopHz = 4000;
constexpr float stopbandDb = 60;

}  // namespace

// The filter runs eight taps at a time in the compiler's vector types; the
// taps are symmetric, so their order against the samples does not matter.
VoiceDecimator::VoiceDecimator(int inputRateHz, int outputRateHz)
    : factor_(static_cast<std::size_t>(inputRateHz / outputRateHz)) {
  std::vector<float> taps = factor_ > 1 ? lowPassTaps(passHz, stopHz, inputRateHz, stopbandDb) : std::vector<float>{1};
  constexpr std::size_t run = lanes * sums;
  length_ = (taps.size() + run - 1) / run * run;
  taps_.assign(length_ / lanes, Lanes{});
  for (std::size_t k = 0; k < taps.size(); ++k) taps_[k / lanes][k % lanes] = taps[k];
  buffer_.assign(length_ - 1, 0.0f);
  nextNewest_ = length_ - 1 + factor_ - 1;
}

void VoiceDecimator::apply(std::span<const std::int16_t> in, std::vector<std::int16_t>& out) {
  if (factor_ == 1) {
    out.insert(out.end(), in.begin(), in.end());
    return;
  }
  buffer_.insert(buffer_.end(), in.begin(), in.end());
  for (; nextNewest_ < buffer_.size(); nextNewest_ += factor_) {
    float value = std::round(outputAt(nextNewest_ + 1 - length_));
    out.push_back(static_cast<std::int16_t>(std::clamp(value, -32768.0f, 32767.0f)));
  }
  const std::size_t consumed = nextNewest_ + 1 - length_;
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(consumed));
  nextNewest_ -= consumed;
}

float VoiceDecimator::outputAt(std::size_t first) const {
  const float* x = buffer_.data() + first;
  Lanes sum[sums]{};
  for (std::size_t j = 0; j < length_; j += lanes * sums) {
    for (std::size_t s = 0; s < sums; ++s) {
      Lanes samples;
      std::memcpy(&samples, x + j + s * lanes, sizeof samples);
      sum[s] += samples * taps_[j / lanes + s];
    }
  }
  Lanes all = (sum[0] + sum[1]) + (sum[2] + sum[3]);
  return (all[0] + all[1]) + (all[2] + all[3]);
}

}  // namespace zembrix
