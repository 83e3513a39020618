// Decoding a recording or a live audio stream from start to end, through the
// same path as the tracker: the audio slicer drives the slicer port's pin on
// the virtual PC, the capture handler fills the ring, the decoder drains it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "decode/audio_slicer.h"
#include "decode/capture.h"
#include "decode/control_channel_decoder.h"
#include "decode/message_mask.h"
#include "platform/machine.h"

namespace zembrix {

class AudioLine;
class AudioSource;
class ComPort;
class VirtualPc;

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

// While it exists the session has the program's machine, bit rate, slicer
// polarity and capture to itself; it puts back what it found.
class AudioDecodeSession : private EdgeRoom {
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
  // Times the ring was overrun, each losing the samples it held.
  std::uint32_t dataLost() const { return edgeBuffer().overruns.load(std::memory_order_relaxed); }
  // The rate the input is read at; 0 when it could not be opened.
  double sampleRateHz() const;
  // The sense of the audio as the slicer found it.
  AudioPolarity audioPolarity() const;
  // Samples that were not numbers or far out of range, stood in for by the one before.
  std::uint64_t badSamples() const;
  // After run(): empty when the input was read to its end, else why it could not be.
  std::string readError() const;

 private:
  class TimedLine;

  // What the session replaced, to be put back at its end.
  struct Borrowed {
    Machine machine;
    int bitRate;
    int messagesPerSecond;
    int activeTimeout;
    int hangTime;
    bool invertSlicer;
    CaptureState capture;
  };

  void start(std::unique_ptr<AudioSource> source, const AudioDecodeOptions& options);
  void drain();
  void deliver(const ControlMessage& message);
  // The audio line reports into the ring; a full ring is drained at once, in
  // the middle of a block if need be.
  void waitForRoom(const std::atomic<bool>&) override;
  void wake() override {}

  std::unique_ptr<Borrowed> borrowed_;
  std::string error_;
  Sink sink_;
  int bitRate_;
  std::unique_ptr<ControlChannelDecoder> decoder_;
  AudioLine* audio_ = nullptr;
  std::unique_ptr<VirtualPc> pc_;
  std::unique_ptr<ComPort> port_;
  std::deque<std::int64_t> edgeTimes_;  // program-clock time of each edge not yet drained
  std::int64_t originNs_ = 0;
  std::int64_t currentEdgeNs_ = 0;
  std::uint32_t goodMessages_ = 0;
  std::uint32_t badMessages_ = 0;
  bool pendingOfFirstSyncSkipped_ = false;
};

}  // namespace zembrix
