// IQ input seen as discriminator audio: each block read is handed to every
// consumer of the IQ (the control channel's chain first), and the audio the
// control channel's chain makes is what the slicer reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "iq/control_channel_chain.h"
#include "iq/iq_blocks.h"
#include "platform/common/iq_byte_source.h"
#include "platform/devices/audio_source.h"

namespace zembrix {

class IqAudioSource : public AudioSource {
 public:
  // Samples read from the input at a time.
  static constexpr std::size_t blockSamples = 32768;

  // span and controlHz must pass ControlChannelChain::checkFit.
  IqAudioSource(std::unique_ptr<IqByteSource> bytes, IqFormat format, const IqSpan& span, double controlHz);

  std::size_t read(std::span<float> samples) override;
  bool atEnd() const override;
  double sampleRateHz() const override { return chain_.audioRateHz(); }
  bool isLive() const override { return bytes_->isLive(); }
  std::string error() const override { return bytes_->error(); }
  std::uint64_t overruns() const override { return bytes_->overruns(); }
  // At exit, once nothing reads any more: the input's own thread, if any, stops.
  void stop() { bytes_->stop(); }

  const IqSpan& span() const { return span_; }
  // Where further consumers (a voice channel's demodulator) join the blocks.
  IqBlockFanOut& blocks() { return blocks_; }
  AfcFigures afc() const { return chain_.afc(); }
  const ControlChannelChain& controlChannel() const { return chain_; }
  std::uint64_t iqSamplesRead() const { return samplesRead_.load(std::memory_order_relaxed); }

 private:
  // Reads and hands on one block; false when nothing came.
  bool pumpIq();

  std::unique_ptr<IqByteSource> bytes_;
  IqFormat format_;
  IqSpan span_;
  ControlChannelChain chain_;
  IqBlockFanOut blocks_;
  std::vector<std::uint8_t> raw_;
  std::size_t rawHeld_ = 0;  // bytes of a pair not yet whole
  std::vector<IqSample> samples_;
  std::vector<float> audio_;
  std::size_t audioStart_ = 0;
  std::atomic<std::uint64_t> samplesRead_{0};
};

}  // namespace zembrix
