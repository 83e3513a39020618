// TRACKSCAN=IQ's receiver: a voice channel demodulated out of the same IQ
// blocks the control channel comes in, played to TRACKIQAUDIO. The follower
// tunes and parks it on the main loop; the blocks come on the thread that
// reads the IQ, and only that thread touches the demodulator, taking up the
// frequency asked for at its next block.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "iq/iq_blocks.h"
#include "iq/voice_channel.h"
#include "platform/devices/sample_output.h"
#include "scanner/span_scanner.h"

namespace zembrix {

class IqReceiver : public SpanReceiver, public IqBlockConsumer {
 public:
  // The frequency error the control channel shows now, in ppm: every channel
  // is off by the same share of its frequency (the dongle's crystal is).
  using FrequencyErrorPpm = std::function<double()>;

  IqReceiver(const IqSpan& span, FrequencyErrorPpm errorPpm, std::unique_ptr<SampleOutput> output);

  bool holds(double channelHz) const override { return demod_.covers(channelHz); }
  void tuneTo(double channelHz) override;
  void park() override;
  void takeIqBlock(std::span<const IqSample> block) override;

 private:
  void followRequest();

  FrequencyErrorPpm errorPpm_;
  std::unique_ptr<SampleOutput> output_;
  VoiceChannelDemod demod_;
  std::atomic<double> requestedHz_{0};  // 0: parked
  double followedHz_ = 0;  // the reading thread's
};

}  // namespace zembrix
