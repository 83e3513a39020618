/*
 * Computes each sample directly from the bits: the level some bits earlier plus an error-function
 * step for every transition nearby. synthAudio sizes its buffer with synthSampleCount, fills it
 * through shapeAudio, then adds noise scaled to the measured power of the clean signal, and the
 * offset last. shapeAudio works on absolute bit and sample numbers, so a long signal can also be
 * made piece by piece.
 */
#include "synth/audio_synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace zembrix {

namespace {

class GaussianNrz {
 public:
  GaussianNrz(std::span<const std::uint8_t> bits, std::uint64_t firstBit, const AudioSynthOptions& options)
      : bits_(bits),
        firstBit_(static_cast<long>(firstBit)),
        bitSeconds_(1.0 / (options.bitRate * (1.0 + options.clockErrorPpm * 1e-6))),
        // The filter's impulse response has this standard deviation for its bandwidth-time product.
        sigmaSeconds_(std::sqrt(std::log(2.0)) / (2 * std::numbers::pi * options.bandwidthTime) * bitSeconds_),
        reachBits_(static_cast<long>(std::ceil(6 * sigmaSeconds_ / bitSeconds_)) + 1) {}

  // The filtered level at time t: the level well before t plus the smoothed
  // steps of the transitions near t.
  double at(double t) const {
    const auto centre = static_cast<long>(std::floor(t / bitSeconds_));
    // Transitions this far back are complete, so the plain level stands for all of them and only
    // the nearby steps need summing.
    double value = level(centre - reachBits_);
    for (long boundary = centre - reachBits_ + 1; boundary <= centre + reachBits_; ++boundary) {
      const double step = level(boundary) - level(boundary - 1);
      if (step != 0) value += step * smoothedStep(t - boundary * bitSeconds_);
    }
    return value;
  }

 private:
  // Takes an absolute bit number; numbers outside the given bits hold the nearest one, so the ends
  // add no transitions. Needs at least one bit.
  double level(long bit) const {
    const long last = static_cast<long>(bits_.size()) - 1;
    return bits_[static_cast<std::size_t>(std::clamp(bit - firstBit_, 0L, last))] ? 1.0 : -1.0;
  }

  // Rises from 0 to 1 and is exactly 0.5 at the boundary itself.
  double smoothedStep(double secondsAfter) const {
    return 0.5 * std::erfc(-secondsAfter / (std::numbers::sqrt2 * sigmaSeconds_));
  }

  std::span<const std::uint8_t> bits_;
  long firstBit_;
  double bitSeconds_;
  double sigmaSeconds_;
  // Bits summed either side of t. At a bandwidth-time product of 0.5, sigma is about 0.265 bit, so
  // this is ceil(1.59) + 1 = 3.
  long reachBits_;
};

}  // namespace

double meanPower(std::span<const float> samples) {
  if (samples.empty()) return 0.0;
  double sum = 0;
  for (float s : samples) sum += static_cast<double>(s) * s;
  return sum / static_cast<double>(samples.size());
}

std::size_t synthSampleCount(std::size_t bitCount, const AudioSynthOptions& options) {
  // A fast clock shortens the signal. With no clock error, 288 bits at 9600 bit/s last 0.03 s,
  // which is 1440 samples at 48000 Hz.
  const double seconds = static_cast<double>(bitCount) / (options.bitRate * (1.0 + options.clockErrorPpm * 1e-6));
  // Less a hair, so that a whole number of samples is not pushed up by rounding.
  return static_cast<std::size_t>(std::max(0.0, std::ceil(seconds * options.sampleRateHz - 1e-6)));
}

void shapeAudio(std::span<const std::uint8_t> bits, std::uint64_t firstBit, std::uint64_t firstSample,
                std::span<float> samples, const AudioSynthOptions& options) {
  if (bits.empty()) return;
  const GaussianNrz shaped(bits, firstBit, options);
  const double gain = options.inverted ? -options.amplitude : options.amplitude;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Time comes from the absolute sample number, not a running sum, so rounding does not build up
    // over a long signal.
    const std::uint64_t n = firstSample + i;
    samples[i] = static_cast<float>(gain * shaped.at(static_cast<double>(n) / options.sampleRateHz));
  }
}

// 20 dB means a power ratio of 100, so the noise RMS is a tenth of the signal's.
double noiseRms(double signalPower, double snrDb) { return std::sqrt(signalPower / std::pow(10.0, snrDb / 10.0)); }

std::vector<float> synthAudio(std::span<const std::uint8_t> bits, const AudioSynthOptions& options) {
  if (bits.empty()) return {};
  std::vector<float> samples(synthSampleCount(bits.size(), options));
  shapeAudio(bits, 0, 0, samples, options);
  if (options.snrDb) {
    std::mt19937 random(options.noiseSeed);
    std::normal_distribution<double> noise(0.0, noiseRms(meanPower(samples), *options.snrDb));
    for (float& s : samples) s = static_cast<float>(s + noise(random));
  }
  if (options.dcOffset != 0) {
    for (float& s : samples) s = static_cast<float>(s + options.dcOffset);
  }
  return samples;
}

}  // namespace zembrix
