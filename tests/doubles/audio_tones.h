// Measuring tones in demodulated audio: the power at one frequency (Goertzel)
// against the power of the whole stretch.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>

namespace zembrix::testing {

inline double meanSquare(std::span<const std::int16_t> audio) {
  double sum = 0;
  for (std::int16_t s : audio) sum += static_cast<double>(s) * s;
  return audio.empty() ? 0 : sum / static_cast<double>(audio.size());
}

// The mean power of the audio's component at frequencyHz: a sine of amplitude
// A gives A^2 / 2, as its meanSquare does.
inline double tonePower(std::span<const std::int16_t> audio, double frequencyHz, double rateHz) {
  const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequencyHz / rateHz);
  double previous = 0;
  double beforePrevious = 0;
  for (std::int16_t s : audio) {
    const double current = s + coefficient * previous - beforePrevious;
    beforePrevious = previous;
    previous = current;
  }
  const double power = previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
  const double n = static_cast<double>(audio.size());
  return audio.empty() ? 0 : 2 * power / (n * n);
}

// How much of the audio's power lies at frequencyHz, 0 to about 1.
inline double toneShare(std::span<const std::int16_t> audio, double frequencyHz, double rateHz) {
  const double total = meanSquare(audio);
  return total > 0 ? tonePower(audio, frequencyHz, rateHz) / total : 0;
}

}  // namespace zembrix::testing
