#include "pipeline/iq_call_recording.h"

#include <variant>

#include "record/call_recorder.h"

namespace zembrix {
namespace {

std::uint16_t channelOf(const TrackerEvent& event) {
  const EventValue* value = eventField(event, "channel");
  const auto* number = value ? std::get_if<std::int64_t>(value) : nullptr;
  return number ? static_cast<std::uint16_t>(*number) : std::uint16_t{0};
}

double frequencyOf(const TrackerEvent& event) {
  const EventValue* value = eventField(event, "frequency");
  const auto* text = value ? std::get_if<std::string>(value) : nullptr;
  return text ? static_cast<double>(frequencyHzOf(*text)) : 0.0;
}

}  // namespace

// One channel's demodulator as a consumer of the blocks; its channel is set
// only while it is out of the fan-out.
class IqCallRecording::Voice : public IqBlockConsumer {
 public:
  Voice(const VoiceChannelOptions& options, const ChannelAudio& audio)
      : demod_(options, [this, &audio](std::span<const std::int16_t> samples) { audio(channel_, samples); }) {}

  void takeIqBlock(std::span<const IqSample> block) override { demod_.process(block); }

  VoiceChannelDemod& demod() { return demod_; }
  std::uint16_t channel_ = 0;

 private:
  VoiceChannelDemod demod_;
};

IqCallRecording::IqCallRecording(IqBlockFanOut& blocks, const IqSpan& span, ChannelAudio audio,
                                 FrequencyError frequencyError)
    : blocks_(blocks), audio_(std::move(audio)), frequencyError_(std::move(frequencyError)) {
  options_.sampleRateHz = span.sampleRateHz;
  options_.centreHz = span.centreHz;
}

IqCallRecording::~IqCallRecording() { finish(); }

void IqCallRecording::deliver(const StampedEvent& stamped) {
  const TrackerEvent& event = stamped.event;
  if (event.kind == EventKind::callStart) callStarted(channelOf(event), frequencyOf(event));
  if (event.kind == EventKind::callEnd) callEnded(channelOf(event));
}

void IqCallRecording::callStarted(std::uint16_t channel, double channelHz) {
  callEnded(channel);
  if (free_.empty()) {
    voices_.push_back(std::make_unique<Voice>(options_, audio_));
    free_.push_back(voices_.back().get());
  }
  Voice* voice = free_.back();
  const double errorHz = frequencyError_ ? frequencyError_() : 0.0;
  if (channelHz <= 0 || !voice->demod().tune(channelHz + errorHz)) {
    outsideChannels_.insert(channel);
    outsideCalls_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  free_.pop_back();
  voice->channel_ = channel;
  active_[channel] = voice;
  blocks_.add(voice);
}

void IqCallRecording::callEnded(std::uint16_t channel) {
  auto found = active_.find(channel);
  if (found == active_.end()) return;
  Voice* voice = found->second;
  active_.erase(found);
  blocks_.remove(voice);
  voice->demod().park();
  free_.push_back(voice);
}

std::string IqCallRecording::dropNotice(std::uint64_t dropped) const {
  std::string channels;
  for (std::uint16_t channel : outsideChannels_) {
    channels += (channels.empty() ? "" : ", ") + std::to_string(channel);
  }
  return std::to_string(dropped) + (dropped == 1 ? " call" : " calls") + " outside the span not recorded (LCN " +
         channels + ")";
}

void IqCallRecording::finish() {
  while (!active_.empty()) callEnded(active_.begin()->first);
}

std::vector<std::uint16_t> IqCallRecording::activeChannels() const {
  std::vector<std::uint16_t> channels;
  for (const auto& [channel, voice] : active_) channels.push_back(channel);
  return channels;
}

}  // namespace zembrix
