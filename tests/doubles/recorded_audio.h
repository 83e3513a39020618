// Tones for the recorder's tests (at the 48 kHz of its feed) and what a
// written recording holds: its samples and rate through libsndfile, its
// strongest tone and the energy at a frequency.
#pragma once

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace zembrix::testing {

inline constexpr int voiceRateHz = 48000;

// A tone whose phase goes on from `firstSample`, so blocks fed one after another join without a step.
inline std::vector<std::int16_t> tone(double hz, std::size_t count, std::size_t firstSample = 0,
                                      double amplitude = 12000) {
  std::vector<std::int16_t> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    double t = static_cast<double>(firstSample + i) / voiceRateHz;
    samples[i] = static_cast<std::int16_t>(amplitude * std::sin(2 * std::numbers::pi * hz * t));
  }
  return samples;
}

struct SoundFileContents {
  bool opened = false;
  int rateHz = 0;
  int channels = 0;
  std::vector<double> samples;
  double seconds() const { return rateHz ? static_cast<double>(samples.size()) / rateHz : 0; }
};

inline SoundFileContents readSoundFile(const std::string& path) {
  SoundFileContents contents;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return contents;
  contents.opened = true;
  contents.rateHz = info.samplerate;
  contents.channels = info.channels;
  std::vector<double> block(4096);
  sf_count_t got = 0;
  while ((got = sf_read_double(file, block.data(), static_cast<sf_count_t>(block.size()))) > 0) {
    contents.samples.insert(contents.samples.end(), block.begin(), block.begin() + got);
  }
  sf_close(file);
  return contents;
}

// The mean power at hz (Goertzel) over the middle of the samples, away from the edges.
inline double powerAt(const std::vector<double>& samples, double hz, int rateHz = voiceRateHz) {
  std::size_t from = samples.size() / 4, to = samples.size() * 3 / 4;
  double k = 2 * std::cos(2 * std::numbers::pi * hz / rateHz);
  double s1 = 0, s2 = 0;
  for (std::size_t i = from; i < to; ++i) {
    double s0 = samples[i] + k * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  double n = static_cast<double>(to - from);
  return (s1 * s1 + s2 * s2 - k * s1 * s2) / (n * n);
}

// Where a tone lands in samples at rateHz: above half the rate it folds back.
inline double heardAtHz(double hz, int rateHz) {
  double folded = std::fmod(hz, rateHz);
  return folded > rateHz / 2.0 ? rateHz - folded : folded;
}

// The strongest of the candidate tones, in samples at rateHz (a file's own).
inline double strongestTone(const std::vector<double>& samples, const std::vector<double>& candidates, int rateHz) {
  double best = 0, bestPower = -1;
  for (double hz : candidates) {
    double power = powerAt(samples, hz, rateHz);
    if (power > bestPower) {
      bestPower = power;
      best = hz;
    }
  }
  return best;
}

}  // namespace zembrix::testing
