// Decoding a recording or a live audio stream from start to end: each level
// change the audio slicer finds goes straight to the decoder as the edge
// sample the slicer port's capture would have timed, without the port.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "decode/audio_slicer.h"
#include "decode/capture.h"
#include "decode/control_channel_decoder.h"
#include "decode/message_mask.h"
#include "platform/pc/serial_line.h"

namespace zembrix {

class AudioLine;
class AudioSource;

struct AudioDecodeOptions {
  std::string input;  // as TRACKSLICERAUDIO: a sound file, "-", "udp:[addr:]port", "alsa:DEVICE"
  int bitRate = 9600;
  int rawRateHz = 48000;
  bool invert = false;
  MaskMode maskMode = MaskMode::automatic;
  bool correct = false;  // correction mode
};

struct TimedMessage {
  // Seconds from the start of the input to the end of the frame that completed it.
  double seconds;
  ControlMessage message;
};

// A session has a decoder and a slicer polarity of its own and reads no
// program-wide state, so sessions on several threads run side by side.
class AudioDecodeSession : private ModemStatusSink {
 public:
  using Sink = std::function<void(const TimedMessage&)>;

  // Opens options.input.
  AudioDecodeSession(const AudioDecodeOptions& options, Sink sink);
  // Reads a source already open; options.input is not used.
  AudioDecodeSession(std::unique_ptr<AudioSource> source, const AudioDecodeOptions& options, Sink sink);
  ~AudioDecodeSession() override;

  // Empty when the input is open, else what failed and why.
  const std::string& error() const { return error_; }

  // Reads to the end of the input; the messages reach the sink on the way.
  void run();

  const ControlChannelDecoder& decoder() const { return *decoder_; }
  // Frames and messages of the input, without what the first sync hands over:
  // the bits before it are not a frame.
  std::uint32_t frames() const;
  std::uint32_t messages() const { return goodMessages_ + badMessages_; }
  std::uint32_t goodMessages() const { return goodMessages_; }
  std::uint32_t badMessages() const { return badMessages_; }
  // Changes lost on the way to the decoder: none, as it takes each one as it comes.
  std::uint32_t dataLost() const { return 0; }
  // The rate the input is read at; 0 when it could not be opened.
  double sampleRateHz() const;
  // The sense of the audio as the slicer found it.
  AudioPolarity audioPolarity() const;
  // Whether the decoder reads the pin inverted, as it was given or turned it.
  bool slicerInverted() const { return slicerInverted_.load(); }
  // Samples that were not numbers or far out of range, stood in for by the one before.
  std::uint64_t badSamples() const;
  // After run(): empty when the input was read to its end, else why it could not be.
  std::string readError() const;

 private:
  void start(std::unique_ptr<AudioSource> source, const AudioDecodeOptions& options);
  void modemInputsChanged(std::uint8_t inputs, std::int64_t timeNs) override;
  void deliver(const ControlMessage& message);

  std::string error_;
  Sink sink_;
  int bitRate_;
  // Declared before the line, whose slicer reads it until it is gone.
  std::atomic<bool> slicerInverted_;
  std::unique_ptr<ControlChannelDecoder> decoder_;
  std::unique_ptr<AudioLine> audio_;
  EdgeTimer edgeTimer_{0};
  std::int64_t currentEdgeNs_ = 0;
  bool pinSet_ = false;  // the slicer pin as the last change left it
  std::uint32_t goodMessages_ = 0;
  std::uint32_t badMessages_ = 0;
  bool pendingOfFirstSyncSkipped_ = false;
};

}  // namespace zembrix
