#include "pipeline/audio_decoding.h"

#include "decode/audio_line.h"
#include "platform/devices/audio_source.h"

namespace zembrix {
namespace {
// The line drives this pin; which one does not matter.
constexpr std::uint8_t slicerPin = modemInput::cts;
}

AudioDecodeSession::AudioDecodeSession(const AudioDecodeOptions& options, Sink sink)
    : sink_(std::move(sink)), bitRate_(options.bitRate), slicerInverted_(options.invert) {
  AudioInput opened = openAudioSource(options.input, AudioOptions{options.rawRateHz, options.bitRate});
  if (!opened.source) {
    error_ = opened.error;
    return;
  }
  start(std::move(opened.source), options);
}

AudioDecodeSession::AudioDecodeSession(std::unique_ptr<AudioSource> source, const AudioDecodeOptions& options,
                                       Sink sink)
    : sink_(std::move(sink)), bitRate_(options.bitRate), slicerInverted_(options.invert) {
  start(std::move(source), options);
}

void AudioDecodeSession::start(std::unique_ptr<AudioSource> source, const AudioDecodeOptions& options) {
  decoder_ = std::make_unique<ControlChannelDecoder>(
      options.bitRate, [this](const ControlMessage& message) { deliver(message); }, options.maskMode,
      slicerInverted_);
  decoder_->setCorrecting(options.correct);
  audio_ = std::make_unique<AudioLine>(std::move(source), options.bitRate, slicerPin, edgeTimer_.originNs(),
                                       slicerInverted_);
  audio_->watchModemInputs(this);
}

AudioDecodeSession::~AudioDecodeSession() = default;

void AudioDecodeSession::run() {
  if (!audio_) return;
  while (audio_->pumpBlock()) {
  }
  decoder_->finish();
}

double AudioDecodeSession::sampleRateHz() const { return audio_ ? audio_->slicer().sampleRateHz() : 0; }

AudioPolarity AudioDecodeSession::audioPolarity() const {
  return audio_ ? audio_->slicer().polarity() : AudioPolarity::unknown;
}

std::uint64_t AudioDecodeSession::badSamples() const { return audio_ ? audio_->slicer().badSamples() : 0; }

std::string AudioDecodeSession::readError() const { return audio_ ? audio_->readError() : std::string(); }

std::uint32_t AudioDecodeSession::frames() const {
  std::uint32_t accepted = decoder_ ? decoder_->framesAccepted() : 0;
  return accepted > 0 ? accepted - 1 : 0;
}

// A report that leaves the pin as it was is no change.
void AudioDecodeSession::modemInputsChanged(std::uint8_t inputs, std::int64_t timeNs) {
  const bool pinSet = (inputs & slicerPin) != 0;
  if (pinSet == pinSet_) return;
  pinSet_ = pinSet;
  currentEdgeNs_ = timeNs;
  decoder_->processSample(edgeTimer_.change(pinSet, timeNs));
}

void AudioDecodeSession::deliver(const ControlMessage& message) {
  // The first sync closes no frame: what it hands over, and the message it
  // leaves pending, come from the bits before it.
  std::uint32_t accepted = decoder_->framesAccepted();
  if (accepted <= 1) return;
  if (accepted == 2 && !pendingOfFirstSyncSkipped_) {
    pendingOfFirstSyncSkipped_ = true;
    return;
  }
  ++(message.hasErrors ? badMessages_ : goodMessages_);
  double edgeSeconds = static_cast<double>(currentEdgeNs_ - edgeTimer_.originNs()) * 1e-9;
  double seconds = edgeSeconds - decoder_->bitsLeftInSample() / static_cast<double>(bitRate_);
  sink_(TimedMessage{seconds, message});
}

}  // namespace zembrix
