// Test-signal generator, complex baseband: the span a wideband receiver gives,
// with the control channel FM-modulated by the discriminator audio the audio
// generator makes, and each voice channel carrying a tone of its own while its
// call is on, closed by dotting, as a site's channels sound to a receiver.
#pragma once

#include <complex>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "synth/audio_stream.h"
#include "synth/audio_synth.h"
#include "synth/frame_synth.h"

namespace zembrix {

struct IqSynthOptions {
  double sampleRateHz = 2'400'000;
  double centreHz = 851'000'000;
  double controlHz = 851'000'000;
  // The plan: channel N at controlHz + (N - 1) x spacing. 12500 or 25000,
  // which also sets the voice deviation (2.5 or 5 kHz).
  double channelSpacingHz = 12'500;
  std::map<std::uint32_t, double> channelHz;  // channels away from the plan
  double offsetHz = 0;  // every carrier moved by this
  // The receiver's reference this many ppm fast: its tuning and its sample
  // clock, so every carrier shows that much of the centre lower.
  double receiverPpm = 0;
  // The control channel's deviation for discriminator level 1: the audio's
  // default amplitude 0.5 gives +-3 kHz, as sites send.
  double deviationPerLevelHz = 6'000;
  double carrierLevel = 0.2;  // each carrier's amplitude, full scale 1
  // Each carrier's power over the noise within one channel spacing. None: no noise.
  std::optional<double> snrDb;
  std::uint32_t noiseSeed = 1;
};

// A call stays keyed while its channel is assigned again within this many
// frames (about half a second at 9600 bit/s), then its dotting follows.
inline constexpr std::uint64_t callHoldFrames = 16;
inline constexpr double dottingSeconds = 0.1;

double voiceToneHz(std::uint32_t channel);  // 400 Hz + 80 Hz x N
double voiceDeviationHz(const IqSynthOptions& options);
double channelFrequencyHz(std::uint32_t channel, const IqSynthOptions& options);

class SynthIqStream {
 public:
  static constexpr std::size_t blockSamples = std::size_t{1} << 16;

  // control: the control channel's audio (its noise option is not used).
  SynthIqStream(SynthAudioStream::FrameAt frameAt, std::uint64_t frameCount, SiteKind site,
                const AudioSynthOptions& control, const IqSynthOptions& options);

  // The next samples, at most a block's; empty at the end of the signal.
  std::span<const std::complex<float>> next();

 private:
  struct VoiceCarrier {
    std::uint32_t channel = 0;
    double radiansPerSample = 0;
    std::int64_t lastAssignedFrame = -1;
    bool keyed = false;
    std::uint64_t dottingEndSample = 0;
    double phase = 0;
    double tonePhase = 0;
  };

  bool audioAt(double position, double& level);
  void startFrame(std::uint64_t frame);
  double basebandRadiansPerSample(double frequencyHz) const;
  std::complex<double> voiceSample(VoiceCarrier& carrier);

  SynthAudioStream::FrameAt frameAt_;
  std::uint64_t frameCount_;
  IqSynthOptions options_;
  double trueRateHz_;
  double frameSeconds_;
  SynthAudioStream audio_;
  std::vector<float> audioSamples_;
  std::uint64_t audioFirst_ = 0;
  bool audioEnded_ = false;
  double controlRadiansPerSample_;
  double controlRadiansPerLevel_;
  double controlPhase_ = 0;
  std::vector<VoiceCarrier> voices_;  // one per channel, by number
  std::uint64_t sample_ = 0;
  std::uint64_t frame_ = 0;
  std::uint64_t nextFrameSample_ = 0;
  std::uint64_t dottingSamples_;
  std::normal_distribution<float> noise_;
  std::mt19937 random_;
  std::vector<std::complex<float>> block_;
};

}  // namespace zembrix
