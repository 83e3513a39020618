#include "pipeline/iq_receiver.h"

namespace zembrix {

IqReceiver::IqReceiver(const IqSpan& span, FrequencyErrorPpm errorPpm, std::unique_ptr<SampleOutput> output)
    : errorPpm_(std::move(errorPpm)),
      output_(std::move(output)),
      demod_(VoiceChannelOptions{span.sampleRateHz, span.centreHz},
             [this](std::span<const std::int16_t> audio) { output_->write(audio); }) {}

void IqReceiver::tuneTo(double channelHz) { requestedHz_.store(channelHz); }

void IqReceiver::park() { requestedHz_.store(0); }

void IqReceiver::takeIqBlock(std::span<const IqSample> block) {
  followRequest();
  demod_.process(block);
}

void IqReceiver::followRequest() {
  const double requested = requestedHz_.load();
  if (requested == followedHz_) return;
  followedHz_ = requested;
  if (requested == 0) {
    demod_.park();
    return;
  }
  // A channel the span does not hold leaves it parked.
  demod_.tune(requested * (1 + errorPpm_() * 1e-6));
}

}  // namespace zembrix
