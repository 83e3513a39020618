// Discriminator audio for slicer tests: NRZ bits through a Gaussian filter,
// computed in closed form at each sample time, so the true transition times are
// known exactly.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace zembrix::testing {

inline constexpr std::uint64_t audioFrameSync = 0x555557125555;

struct AudioSignalOptions {
  double sampleRateHz = 48000;
  int bitRate = 9600;
  double amplitude = 0.5;
  double dcOffset = 0;
  bool inverted = false;          // 1 bits low instead of high
  std::size_t invertFromBit = 0;  // with inverted: where the inversion starts
  double bandwidthTime = 0.5;     // Gaussian filter BT
  double noiseRms = 0;
  std::uint32_t noiseSeed = 1;
  double leadSeconds = 0.001;  // idle at the first bit's level before it starts
};

// leadBits random bits, then frames of the 48-bit sync and 240 random bits.
inline std::vector<int> framedBits(int frames, std::uint32_t seed, int leadBits = 0) {
  std::mt19937 random(seed);
  std::vector<int> bits;
  for (int i = 0; i < leadBits; ++i) bits.push_back(static_cast<int>(random() & 1));
  for (int frame = 0; frame < frames; ++frame) {
    for (int i = 47; i >= 0; --i) bits.push_back(static_cast<int>((audioFrameSync >> i) & 1));
    for (int i = 0; i < 240; ++i) bits.push_back(static_cast<int>(random() & 1));
  }
  return bits;
}

inline double bitStartSeconds(std::size_t bit, const AudioSignalOptions& options) {
  return options.leadSeconds + static_cast<double>(bit) / options.bitRate;
}

inline std::vector<float> nrzAudio(const std::vector<int>& bits, const AudioSignalOptions& options) {
  const double bitSeconds = 1.0 / options.bitRate;
  const double sigma = std::sqrt(std::log(2.0)) / (2 * M_PI * options.bandwidthTime) * bitSeconds;
  auto level = [&](long k) {
    std::size_t index = static_cast<std::size_t>(std::clamp<long>(k, 0, static_cast<long>(bits.size()) - 1));
    bool high = bits[index] != 0;
    if (options.inverted && index >= options.invertFromBit) high = !high;
    return high ? 1.0 : -1.0;
  };
  double totalSeconds = bitStartSeconds(bits.size(), options) + options.leadSeconds;
  auto count = static_cast<std::size_t>(totalSeconds * options.sampleRateHz);
  std::mt19937 random(options.noiseSeed);
  std::normal_distribution<double> noise(0.0, options.noiseRms);
  std::vector<float> samples(count);
  for (std::size_t n = 0; n < count; ++n) {
    double t = n / options.sampleRateHz - options.leadSeconds;
    long centre = static_cast<long>(std::floor(t / bitSeconds));
    double value = 0;
    // A rectangular bit through the Gaussian: the difference of two error functions.
    for (long k = centre - 4; k <= centre + 4; ++k) {
      double start = k * bitSeconds;
      double pulse = 0.5 * (std::erf((t - start) / (std::sqrt(2.0) * sigma)) -
                            std::erf((t - start - bitSeconds) / (std::sqrt(2.0) * sigma)));
      value += level(k) * pulse;
    }
    double extra = options.noiseRms > 0 ? noise(random) : 0.0;
    samples[n] = static_cast<float>(options.dcOffset + options.amplitude * value + extra);
  }
  return samples;
}

}  // namespace zembrix::testing
