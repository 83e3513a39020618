/*
 * Checks that audio made block by block equals the same signal made in one piece. Random frames
 * are played through SynthAudioStream until it returns an empty block, and the samples are
 * compared with those of synthAudio for the same options. A second test adds noise to a constant
 * signal and subtracts the clean version, which leaves the noise of each block to be measured.
 */
#include "synth/audio_stream.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace zembrix {
namespace {

// The same seed gives the same frames on every run, so a failure can be repeated. Words stay
// within 28 bits.
std::vector<SynthFrame> randomFrames(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::uint32_t> word(0, 0x0FFFFFFF);
  std::vector<SynthFrame> frames(count);
  for (SynthFrame& frame : frames) frame = {word(random), word(random)};
  return frames;
}

std::vector<float> streamed(const std::vector<SynthFrame>& frames, const AudioSynthOptions& options) {
  // The lambda refers to the caller's frames, which have to outlive the stream. They do, since the
  // stream ends with this function.
  SynthAudioStream stream([&frames](std::uint64_t i) { return frames[i]; }, frames.size(), SiteKind::standard,
                          options);
  std::vector<float> samples;
  // An empty block marks the end. Each block is copied out before the next is asked for, so
  // nothing depends on how long the span stays valid.
  for (std::span<const float> block = stream.next(); !block.empty(); block = stream.next())
    samples.insert(samples.end(), block.begin(), block.end());
  EXPECT_EQ(stream.framesPlayed(), frames.size());
  return samples;
}

struct StreamCase {
  int sampleRateHz;
  int bitRate;
  double clockErrorPpm;
  std::size_t frames;  // around and across the block size
  std::optional<double> snrDb;
};

class AudioStreamTest : public ::testing::TestWithParam<StreamCase> {};

// Block edges neither drop, repeat nor bend a sample, at rates where a frame
// is no whole number of samples.
TEST_P(AudioStreamTest, BlocksJoinIntoTheWholeSignal) {
  const StreamCase& c = GetParam();
  AudioSynthOptions options;
  options.sampleRateHz = c.sampleRateHz;
  options.bitRate = c.bitRate;
  options.clockErrorPpm = c.clockErrorPpm;
  options.snrDb = c.snrDb;
  options.dcOffset = 0.125;
  const std::vector<SynthFrame> frames = randomFrames(c.frames, 3);
  const std::vector<float> whole = synthAudio(synthFrameBits(frames, SiteKind::standard), options);
  // Samples must be equal to the last bit. Even a small drift in the position carried from block
  // to block would show.
  EXPECT_EQ(streamed(frames, options), whole);
}

// At 22050 Hz and 9600 bit/s a bit lasts 2.296875 samples, and the clock error shifts it further,
// so block edges fall between samples. At 48000 Hz it is exactly 5.
INSTANTIATE_TEST_SUITE_P(Lengths, AudioStreamTest,
                         ::testing::Values(StreamCase{48000, 9600, 0, 1, std::nullopt},
                                           StreamCase{48000, 9600, 0, 100, 10.0},
                                           StreamCase{48000, 9600, 0, 101, std::nullopt},
                                           StreamCase{22050, 9600, 37, 257, std::nullopt},
                                           StreamCase{11025, 4800, -120, 333, std::nullopt}));

// The noise goes on from block to block rather than starting again.
TEST(AudioStreamNoiseTest, EveryBlockHasNoiseOfItsOwn) {
  // Two blocks of identical frames, so whatever differs between the halves once the clean signal
  // is subtracted comes from the noise.
  const std::vector<SynthFrame> frames(2 * SynthAudioStream::blockFrames, SynthFrame{});
  AudioSynthOptions options;
  const std::vector<float> clean = streamed(frames, options);
  options.snrDb = 0;
  const std::vector<float> noisy = streamed(frames, options);
  ASSERT_EQ(noisy.size(), clean.size());
  const std::size_t half = clean.size() / 2;  // a whole block at 48 kHz
  int repeated = 0;
  double noisePower = 0;
  for (std::size_t n = 0; n < half; ++n) {
    const float first = noisy[n] - clean[n];
    const float second = noisy[half + n] - clean[half + n];
    // Noise that started again would match in nearly every sample. A few equal values may occur by
    // chance, hence the limit of 10.
    repeated += first == second;
    noisePower += static_cast<double>(second) * second / static_cast<double>(half);
  }
  EXPECT_LT(repeated, 10);
  // At 0 dB the noise has the same mean power as the signal. It is measured over the second block
  // only, with 5 percent allowed for chance.
  EXPECT_NEAR(noisePower, meanPower(clean), 0.05 * meanPower(clean));
}

}  // namespace
}  // namespace zembrix
