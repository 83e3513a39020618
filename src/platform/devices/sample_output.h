// Where a demodulated voice channel's audio is played: a sound card
// (alsa:DEVICE), UDP datagrams (udp:host:port), a file or standard output
// (-), the last two as raw signed 16-bit little-endian mono.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace zembrix {

class SampleOutput {
 public:
  static constexpr unsigned rateHz = 48000;
  // Samples a UDP datagram holds at most: 20 ms.
  static constexpr std::size_t datagramSamples = 960;

  virtual ~SampleOutput() = default;
  // Never waits for a reader: what a sound card or a socket cannot take now is dropped.
  virtual void write(std::span<const std::int16_t> samples) = 0;
  // Samples dropped so far.
  virtual std::uint64_t dropped() const { return 0; }
};

struct SampleOutputOpened {
  std::unique_ptr<SampleOutput> output;
  std::string error;  // names the setting, the target and the reason when output is empty
};

// target as TRACKIQAUDIO gives it; setting names it in the error.
SampleOutputOpened openSampleOutput(const std::string& target, const std::string& setting);

}  // namespace zembrix
