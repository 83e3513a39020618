// A voice channel's audio from a wider span of complex baseband: the channel
// mixed down and decimated to 48 kHz, FM-demodulated, de-emphasised, the
// end-of-call dotting tone and everything above the voice band taken out,
// and silence while the squelch is closed or the receiver is parked.
#pragma once

#include <complex>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace zembrix {

struct VoiceChannelOptions {
  double sampleRateHz = 2'400'000;  // the span's
  double centreHz = 0;              // the span's centre
  double channelBandwidthHz = 12'500;  // 12500 (2.5 kHz deviation) or 25000 (5 kHz)
  double deemphasisSeconds = 750e-6;
};

class VoiceChannelDemod {
 public:
  static constexpr int audioRateHz = 48000;
  using AudioSink = std::function<void(std::span<const std::int16_t> audio)>;

  // Parked until tuned.
  VoiceChannelDemod(const VoiceChannelOptions& options, AudioSink sink);
  ~VoiceChannelDemod();
  VoiceChannelDemod(const VoiceChannelDemod&) = delete;
  VoiceChannelDemod& operator=(const VoiceChannelDemod&) = delete;

  // Whether a channel at that frequency lies inside the span, clear of its edges.
  bool covers(double channelHz) const;
  // Follows the channel at channelHz from the next block on; false, and
  // parked, when the span does not cover it.
  bool tune(double channelHz);
  void park();
  bool parked() const { return !chain_; }
  double channelHz() const { return channelHz_; }
  bool squelchOpen() const;

  // Samples normalised to about +-1. The sink gets the block's audio at
  // audioRateHz: the channel's, or silence when parked or squelched.
  void process(std::span<const std::complex<float>> iq);

 private:
  class Chain;

  std::size_t audioSamplesDue(std::size_t inputSamples);
  void emitSilence(std::size_t count);

  VoiceChannelOptions options_;
  AudioSink sink_;
  std::unique_ptr<Chain> chain_;
  double channelHz_ = 0;
  // Audio owed for the input so far, so that parked and tuned time run alike.
  double audioDue_ = 0;
  std::vector<std::int16_t> audio_;
};

}  // namespace zembrix
