// Takes the 48 kHz voice feed down to a recording's rate: a Kaiser low-pass
// passing the voice band to 3 kHz and 60 dB down from 4 kHz, so nothing above
// the lowest rate's half (the 4800 Hz dotting included) folds into the voice,
// computed only at the output samples. Blocks of any length follow one another
// without a step.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zembrix {

class VoiceDecimator {
 public:
  // inputRateHz a whole multiple of outputRateHz.
  VoiceDecimator(int inputRateHz, int outputRateHz);
  // The output samples the block completes, appended to out.
  void apply(std::span<const std::int16_t> in, std::vector<std::int16_t>& out);

 private:
  // Four lanes fit the vector registers every x86-64 has; four sums at once
  // keep the adds from waiting on each other.
  static constexpr std::size_t lanes = 4;
  static constexpr std::size_t sums = 4;
  using Lanes = float __attribute__((vector_size(lanes * sizeof(float))));

  float outputAt(std::size_t first) const;

  std::size_t factor_;
  std::size_t length_;  // taps, in whole runs of lanes * sums
  std::vector<Lanes> taps_;
  std::vector<float> buffer_;  // the last length_ - 1 samples, then the block
  std::size_t nextNewest_;
};

}  // namespace zembrix
