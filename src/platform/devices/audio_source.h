// Discriminator audio from a sound file, a raw pipe, UDP datagrams or a sound card.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zembrix {

class AudioSource {
 public:
  virtual ~AudioSource() = default;
  // Reads up to samples.size() mono samples scaled to about [-1, 1). A live
  // source waits a short while for data and may return 0 before its end.
  virtual std::size_t read(std::span<float> samples) = 0;
  // Whether the samples come as 16-bit numbers, which readShorts() then hands
  // out as they are (full scale 32768), without a float copy.
  virtual bool givesShorts() const { return false; }
  // As read(), where givesShorts(); else nothing.
  virtual std::size_t readShorts(std::span<std::int16_t>) { return 0; }
  // No sample will come any more (end of file or pipe).
  virtual bool atEnd() const = 0;
  virtual double sampleRateHz() const = 0;
  // Whether the source delivers at its own pace (capture, pipe, network), or
  // may be read as fast as the reader likes (a file).
  virtual bool isLive() const = 0;
  // A descriptor that turns readable when samples wait, or -1.
  virtual int pollDescriptor() const { return -1; }
  // Once atEnd(): empty when the input ended, else why it could not be read on.
  virtual std::string error() const { return {}; }
  // Times samples were lost before they could be read: a capture device's
  // buffer overran, or a socket dropped datagrams.
  virtual std::uint64_t overruns() const { return 0; }
};

// The calls a capture device answers, as the ALSA library makes them; apart,
// so that a test can play an overrun without a sound card.
class PcmCapture {
 public:
  virtual ~PcmCapture() = default;
  // 1 when frames wait, 0 when timeoutMs passed first, else a negative error code.
  virtual int wait(int timeoutMs) = 0;
  // Interleaved signed 16-bit frames: how many were read, or a negative error
  // code (-EPIPE: the buffer overran).
  virtual long readFrames(std::int16_t* frames, unsigned long count) = 0;
  // Makes the device capture again after the error; negative when it cannot.
  virtual int recover(int error) = 0;
  virtual int pollDescriptor() const = 0;
};

// Capture from the device, named input in messages.
std::unique_ptr<AudioSource> makeCaptureSource(std::unique_ptr<PcmCapture> capture, std::string input,
                                               unsigned rateHz, unsigned channels);

struct AudioOptions {
  int rawRateHz = 48000;  // for raw pipes, datagrams and capture
  int bitRate = 9600;     // the lowest usable sample rate follows from it
};

struct AudioInput {
  std::unique_ptr<AudioSource> source;
  std::string error;  // names the input and the reason when source is empty
};

// "-", "udp:[addr:]port", "alsa:DEVICE", or else the name of a sound file.
AudioInput openAudioSource(const std::string& input, const AudioOptions& options);
// Whether the input carries no rate of its own, so rawRateHz gives it.
bool takesRawRate(const std::string& input);

// Empty when the rate can carry the bit rate, else the reason it cannot.
std::string checkSampleRate(double rateHz, int bitRate);
// A sample rate setting: a whole number of Hz.
std::optional<int> parseSampleRate(std::string_view text);

// Signed 16-bit little-endian mono from a descriptor (standard input, a pipe).
class RawStreamSource : public AudioSource {
 public:
  RawStreamSource(int descriptor, double rateHz, bool ownsDescriptor);
  ~RawStreamSource() override;
  std::size_t read(std::span<float> samples) override;
  // Where the machine's own 16-bit samples are little-endian, as the stream's are.
  bool givesShorts() const override;
  std::size_t readShorts(std::span<std::int16_t> samples) override;
  bool atEnd() const override { return ended_ && pending_.empty(); }
  double sampleRateHz() const override { return rateHz_; }
  bool isLive() const override { return true; }
  int pollDescriptor() const override { return descriptor_; }

 private:
  // Reads more when fewer than twice `wanted` samples wait; returns how many whole samples wait.
  std::size_t fill(std::size_t wanted);
  void handedOut(std::size_t samples);

  int descriptor_;
  double rateHz_;
  bool ownsDescriptor_;
  bool ended_ = false;
  std::vector<std::uint8_t> pending_;  // bytes read, not yet handed out
};

// The same samples, one block per datagram.
class UdpAudioSource : public AudioSource {
 public:
  UdpAudioSource(int socket, double rateHz);
  ~UdpAudioSource() override;
  std::size_t read(std::span<float> samples) override;
  bool atEnd() const override { return false; }
  double sampleRateHz() const override { return rateHz_; }
  bool isLive() const override { return true; }
  int pollDescriptor() const override { return socket_; }
  // Datagrams the socket dropped because they came faster than they were read.
  std::uint64_t overruns() const override { return droppedDatagrams_; }
  int localPort() const;

 private:
  void takeDropCount();

  int socket_;
  std::uint64_t droppedDatagrams_ = 0;
  std::vector<std::uint8_t> datagram_;
  double rateHz_;
  std::vector<float> pending_;
  std::size_t pendingStart_ = 0;
};

}  // namespace zembrix
