// Test-signal generator, audio: bits become the discriminator audio a receiver
// tuned to the control channel gives, NRZ through a Gaussian filter.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zembrix {

// Gaussian filter bandwidth times bit period; 0.5 keeps single bits at nearly
// full level while the spectrum stays within the data bandwidth.
inline constexpr double synthBandwidthTime = 0.5;

struct AudioSynthOptions {
  int sampleRateHz = 48000;
  int bitRate = 9600;
  double bandwidthTime = synthBandwidthTime;
  double amplitude = 0.5;      // level of a long run of bits, before noise and offset
  double dcOffset = 0.0;       // added last, as a mistuned receiver shifts its audio
  double clockErrorPpm = 0.0;  // positive: the site's bit clock runs fast
  // Signal to noise ratio: the mean power of the data signal over the power of
  // white Gaussian noise across the whole band of the output (0 to half the
  // sample rate). None: no noise.
  std::optional<double> snrDb;
  std::uint32_t noiseSeed = 1;
  bool inverted = false;  // the data signal's sign turned round, as some receivers give it
};

// The audio of `bits` (one per byte, in order of sending): a 1 bit is the high
// level unless inverted. Sample n is taken n / sampleRateHz seconds after the
// start of the first bit; the samples cover the bits' whole duration. Before
// the first and after the last bit the signal stays at that bit's level.
std::vector<float> synthAudio(std::span<const std::uint8_t> bits, const AudioSynthOptions& options);

// Samples firstSample onwards of the clean signal (no noise, no offset) whose
// bits firstBit onwards are given, to fill samples. Levels beyond the given bits
// are those of the nearest given bit, so a few bits either side of the
// samples' time must be there for the result to equal synthAudio's.
void shapeAudio(std::span<const std::uint8_t> bits, std::uint64_t firstBit, std::uint64_t firstSample,
                std::span<float> samples, const AudioSynthOptions& options);

// The noise level that gives the signal to noise ratio over signalPower.
double noiseRms(double signalPower, double snrDb);

// How many samples synthAudio gives for that many bits.
std::size_t synthSampleCount(std::size_t bitCount, const AudioSynthOptions& options);

// Mean of the squared samples.
double meanPower(std::span<const float> samples);

}  // namespace zembrix
