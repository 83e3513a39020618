#include "synth/iq_synth.h"

#include <cmath>
#include <numbers>

#include "synth/message_words.h"

namespace zembrix {

namespace {

constexpr double twoPi = 2 * std::numbers::pi;
// The control channel's audio is made at this rate and read between its
// samples: ten times its bandwidth keeps the straight line between two
// samples close to the curve.
constexpr double controlAudioRateHz = 96'000;
constexpr std::uint32_t channelCount = 32;  // numbers 1 to 31 on air

AudioSynthOptions controlAudioOptions(AudioSynthOptions control) {
  control.sampleRateHz = static_cast<int>(controlAudioRateHz);
  control.snrDb.reset();
  return control;
}

}  // namespace

double voiceToneHz(std::uint32_t channel) { return 400.0 + 80.0 * channel; }

double voiceDeviationHz(const IqSynthOptions& options) { return options.channelSpacingHz / 5; }

double channelFrequencyHz(std::uint32_t channel, const IqSynthOptions& options) {
  if (const auto found = options.channelHz.find(channel); found != options.channelHz.end()) return found->second;
  return options.controlHz + (static_cast<double>(channel) - 1) * options.channelSpacingHz;
}

SynthIqStream::SynthIqStream(SynthAudioStream::FrameAt frameAt, std::uint64_t frameCount, SiteKind site,
                             const AudioSynthOptions& control, const IqSynthOptions& options)
    : frameAt_(frameAt),
      frameCount_(frameCount),
      options_(options),
      trueRateHz_(options.sampleRateHz * (1 + options.receiverPpm * 1e-6)),
      frameSeconds_(synthFrameLength / (control.bitRate * (1 + control.clockErrorPpm * 1e-6))),
      audio_(std::move(frameAt), frameCount, site, controlAudioOptions(control)),
      controlRadiansPerSample_(basebandRadiansPerSample(options.controlHz)),
      controlRadiansPerLevel_(twoPi * options.deviationPerLevelHz / trueRateHz_),
      dottingSamples_(static_cast<std::uint64_t>(dottingSeconds * trueRateHz_)),
      random_(options.noiseSeed) {
  for (std::uint32_t channel = 1; channel < channelCount; ++channel) {
    const double frequencyHz = channelFrequencyHz(channel, options);
    // The control channel carries no calls.
    if (frequencyHz == options.controlHz) continue;
    VoiceCarrier carrier;
    carrier.channel = channel;
    carrier.radiansPerSample = basebandRadiansPerSample(frequencyHz);
    voices_.push_back(carrier);
  }
  if (options.snrDb) {
    const double noisePower = options.carrierLevel * options.carrierLevel / std::pow(10.0, *options.snrDb / 10) *
                              options.sampleRateHz / options.channelSpacingHz;
    noise_ = std::normal_distribution<float>(0.0f, static_cast<float>(std::sqrt(noisePower / 2)));
  }
}

double SynthIqStream::basebandRadiansPerSample(double frequencyHz) const {
  const double seenHz = frequencyHz - options_.centreHz * (1 + options_.receiverPpm * 1e-6) + options_.offsetHz;
  return twoPi * seenHz / trueRateHz_;
}

// The level between two audio samples; false once the audio has ended.
bool SynthIqStream::audioAt(double position, double& level) {
  const auto index = static_cast<std::uint64_t>(position);
  while (index + 1 >= audioFirst_ + audioSamples_.size()) {
    if (audioEnded_) return false;
    const std::uint64_t keep = std::min<std::uint64_t>(index - audioFirst_, audioSamples_.size());
    audioSamples_.erase(audioSamples_.begin(), audioSamples_.begin() + static_cast<std::ptrdiff_t>(keep));
    audioFirst_ += keep;
    const std::span<const float> more = audio_.next();
    if (more.empty()) audioEnded_ = true;
    audioSamples_.insert(audioSamples_.end(), more.begin(), more.end());
  }
  const double fraction = position - static_cast<double>(index);
  const float before = audioSamples_[index - audioFirst_];
  const float after = audioSamples_[index + 1 - audioFirst_];
  level = before + fraction * (after - before);
  return true;
}

void SynthIqStream::startFrame(std::uint64_t frame) {
  if (frame < frameCount_) {
    const SynthFrame words = frameAt_(frame);
    for (std::uint32_t word : {words.first, words.second}) {
      const std::uint32_t channel = callChannelOfWord(word);
      for (VoiceCarrier& carrier : voices_)
        if (carrier.channel == channel) carrier.lastAssignedFrame = static_cast<std::int64_t>(frame);
    }
  }
  for (VoiceCarrier& carrier : voices_) {
    const bool keyed = carrier.lastAssignedFrame >= 0 &&
                       frame - static_cast<std::uint64_t>(carrier.lastAssignedFrame) < callHoldFrames;
    if (keyed == carrier.keyed) continue;
    carrier.keyed = keyed;
    carrier.tonePhase = 0;
    if (!keyed) carrier.dottingEndSample = sample_ + dottingSamples_;
  }
  nextFrameSample_ = static_cast<std::uint64_t>(std::ceil((frame + 1) * frameSeconds_ * trueRateHz_));
}

// A keyed channel's tone, then the dotting of alternating bits, which the
// Gaussian filter leaves as a sine at half the bit rate; no carrier after.
std::complex<double> SynthIqStream::voiceSample(VoiceCarrier& carrier) {
  if (!carrier.keyed && sample_ >= carrier.dottingEndSample) return {};
  const double modulationHz = carrier.keyed ? voiceToneHz(carrier.channel) : 0.5 / frameSeconds_ * synthFrameLength;
  const double deviation = twoPi * voiceDeviationHz(options_) / trueRateHz_;
  carrier.phase = std::remainder(carrier.phase + carrier.radiansPerSample + deviation * std::sin(carrier.tonePhase), twoPi);
  carrier.tonePhase = std::remainder(carrier.tonePhase + twoPi * modulationHz / trueRateHz_, twoPi);
  return std::polar(1.0, carrier.phase);
}

std::span<const std::complex<float>> SynthIqStream::next() {
  block_.clear();
  double level = 0;
  while (block_.size() < blockSamples && audioAt(static_cast<double>(sample_) * controlAudioRateHz / trueRateHz_, level)) {
    if (sample_ >= nextFrameSample_ || sample_ == 0) startFrame(sample_ == 0 ? 0 : ++frame_);
    controlPhase_ = std::remainder(controlPhase_ + controlRadiansPerSample_ + controlRadiansPerLevel_ * level, twoPi);
    std::complex<double> sum = std::polar(1.0, controlPhase_);
    for (VoiceCarrier& carrier : voices_) sum += voiceSample(carrier);
    sum *= options_.carrierLevel;
    std::complex<float> sample(static_cast<float>(sum.real()), static_cast<float>(sum.imag()));
    if (options_.snrDb) sample += std::complex<float>(noise_(random_), noise_(random_));
    block_.push_back(sample);
    ++sample_;
  }
  return block_;
}

}  // namespace zembrix
