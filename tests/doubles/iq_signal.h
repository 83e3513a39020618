// Complex baseband for the IQ tests: discriminator audio FM-modulated onto a
// carrier at an offset inside a wider span, with noise, and written as cu8.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

namespace zembrix::testing {

struct IqSignalOptions {
  double rateHz = 2'400'000;
  double offsetHz = 0;       // the carrier's distance from the span's centre, error included
  double deviationHz = 3000;  // for audio of 1
  double amplitude = 0.5;
  double noiseRms = 0;  // of each of I and Q
  std::uint32_t noiseSeed = 1;
};

// The audio is taken as a straight line between its samples.
inline std::vector<std::complex<float>> fmModulate(const std::vector<float>& audio, double audioRateHz,
                                                   const IqSignalOptions& options) {
  const auto count = static_cast<std::size_t>(audio.size() / audioRateHz * options.rateHz);
  std::vector<std::complex<float>> iq(count);
  std::mt19937 random(options.noiseSeed);
  std::normal_distribution<float> noise(0.0f, static_cast<float>(options.noiseRms));
  double phase = 0;
  for (std::size_t n = 0; n < count; ++n) {
    const double at = n * audioRateHz / options.rateHz;
    const auto before = static_cast<std::size_t>(at);
    const double share = at - before;
    const double level = audio[before] * (1 - share) + (before + 1 < audio.size() ? audio[before + 1] : 0) * share;
    phase = std::fmod(phase + 2 * M_PI * (options.offsetHz + options.deviationHz * level) / options.rateHz, 2 * M_PI);
    iq[n] = std::polar(static_cast<float>(options.amplitude), static_cast<float>(phase));
    if (options.noiseRms > 0) iq[n] += std::complex<float>(noise(random), noise(random));
  }
  return iq;
}

// Adds a second carrier, FM-modulated by noise as a busy neighbour would be.
inline void addNeighbour(std::vector<std::complex<float>>& iq, double rateHz, double offsetHz, float amplitude) {
  std::mt19937 random(7);
  std::normal_distribution<double> talk(0.0, 2000.0);
  double phase = 0;
  double deviation = 0;
  for (std::size_t n = 0; n < iq.size(); ++n) {
    if (n % 64 == 0) deviation = 0.9 * deviation + 0.1 * talk(random) * 3;
    phase = std::fmod(phase + 2 * M_PI * (offsetHz + deviation) / rateHz, 2 * M_PI);
    iq[n] += std::polar(amplitude, static_cast<float>(phase));
  }
}

// As rtl_sdr writes it: each of I and Q as an unsigned byte about 127.5.
inline std::vector<std::uint8_t> cu8Bytes(const std::vector<std::complex<float>>& iq) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(2 * iq.size());
  auto quantise = [](float value) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(value * 127.5f + 127.5f), 0l, 255l));
  };
  for (const auto& sample : iq) {
    bytes.push_back(quantise(sample.real()));
    bytes.push_back(quantise(sample.imag()));
  }
  return bytes;
}

}  // namespace zembrix::testing
