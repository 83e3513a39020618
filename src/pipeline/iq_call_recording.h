// Every call the channel table shows on a channel inside the IQ span,
// demodulated from the span while it lasts and handed on as that channel's
// audio, several calls at once. Calls start and end on the main loop, as
// events; the blocks come on the thread that reads the IQ. A channel's
// demodulator is handed blocks only while its call is on, and the
// demodulators are kept for the next calls.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "events/event_outputs.h"
#include "iq/iq_blocks.h"
#include "iq/voice_channel.h"

namespace zembrix {

inline constexpr const char* recordOutsideSpanField = "record_outside_span";

class IqCallRecording : public EventOutput {
 public:
  // A channel's audio at 48 kHz, by its LCN; called on the IQ's thread.
  using ChannelAudio = std::function<void(std::uint16_t channel, std::span<const std::int16_t> samples)>;
  // How far the control channel was found from its frequency, in Hz: every carrier is that far off.
  using FrequencyError = std::function<double()>;

  IqCallRecording(IqBlockFanOut& blocks, const IqSpan& span, ChannelAudio audio, FrequencyError frequencyError);
  ~IqCallRecording() override;

  void deliver(const StampedEvent& event) override;
  // The calls not recorded because their channel lies outside the span (or has no frequency).
  std::uint64_t dropped() const override { return outsideCalls_.load(std::memory_order_relaxed); }
  const char* droppedField() const override { return recordOutsideSpanField; }
  std::string dropNotice(std::uint64_t dropped) const override;
  void finish() override;

  // The channels being demodulated now, in LCN order.
  std::vector<std::uint16_t> activeChannels() const;
  // Demodulators made so far, busy or free.
  std::size_t demodulators() const { return voices_.size(); }

 private:
  class Voice;

  void callStarted(std::uint16_t channel, double channelHz);
  void callEnded(std::uint16_t channel);

  IqBlockFanOut& blocks_;
  VoiceChannelOptions options_;
  ChannelAudio audio_;
  FrequencyError frequencyError_;
  // The main loop's own: no block reaches a voice outside active_.
  std::vector<std::unique_ptr<Voice>> voices_;
  std::vector<Voice*> free_;
  std::map<std::uint16_t, Voice*> active_;
  std::atomic<std::uint64_t> outsideCalls_{0};
  std::set<std::uint16_t> outsideChannels_;
};

}  // namespace zembrix
