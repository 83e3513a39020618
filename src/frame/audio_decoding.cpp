#include "frame/audio_decoding.h"

#include "decode/capture.h"
#include "decode/audio_line.h"
#include "platform/audio_source.h"
#include "platform/machine.h"
#include "platform/pc_ports.h"
#include "platform/settings.h"
#include "platform/virtual_pc.h"
#include "serial/com_port.h"

namespace zembrix {
namespace {
constexpr int slicerCom = 1;
}

// Notes the time of every change it passes on, so that each edge sample of the
// ring can be given back its moment.
class AudioDecodeSession::TimedLine : public SerialLine, private ModemStatusSink {
 public:
  TimedLine(std::unique_ptr<SerialLine> line, std::deque<std::int64_t>& times)
      : line_(std::move(line)), times_(times) {}

  void setSpeed(unsigned) override {}
  void setFraming(int, char, int) override {}
  void setModemControl(bool, bool) override {}
  void write(std::uint8_t) override {}
  bool transmitterReady() override { return true; }
  std::uint8_t modemInputs() override { return line_->modemInputs(); }
  void watchModemInputs(ModemStatusSink* sink) override {
    sink_ = sink;
    line_->watchModemInputs(sink ? this : nullptr);
  }

 private:
  void modemInputsChanged(std::uint8_t inputs, std::int64_t timeNs) override {
    // Only a change of the watched pin becomes a sample in the ring.
    if ((inputs ^ lastInputs_) & settings().pinMask) times_.push_back(timeNs);
    lastInputs_ = inputs;
    sink_->modemInputsChanged(inputs, timeNs);
  }

  std::unique_ptr<SerialLine> line_;
  std::deque<std::int64_t>& times_;
  ModemStatusSink* sink_ = nullptr;
  std::uint8_t lastInputs_ = 0;
};

AudioDecodeSession::AudioDecodeSession(const AudioDecodeOptions& options, Sink sink)
    : sink_(std::move(sink)), bitRate_(options.bitRate) {
  AudioInput opened = openAudioSource(options.input, AudioOptions{options.rawRateHz, options.bitRate});
  if (!opened.source) {
    error_ = opened.error;
    return;
  }
  start(std::move(opened.source), options);
}

AudioDecodeSession::AudioDecodeSession(std::unique_ptr<AudioSource> source, const AudioDecodeOptions& options,
                                       Sink sink)
    : sink_(std::move(sink)), bitRate_(options.bitRate) {
  start(std::move(source), options);
}

void AudioDecodeSession::start(std::unique_ptr<AudioSource> source, const AudioDecodeOptions& options) {
  Settings& s = settings();
  borrowed_ = std::make_unique<Borrowed>(Borrowed{machine(), s.bitRate, s.messagesPerSecond, s.activeTimeout,
                                                  s.hangTime, s.invertSlicer.load(), saveCapture()});
  s.setBitRate(options.bitRate);
  s.invertSlicer = options.invert;
  resetCapture();
  auto line = std::make_unique<AudioLine>(std::move(source), options.bitRate, s.pinMask, originNs_);
  audio_ = line.get();
  audio_->waitForRoomIn(this);
  auto timed = std::make_unique<TimedLine>(std::move(line), edgeTimes_);
  pc_ = std::make_unique<VirtualPc>(audio_->sampleClock(), [&timed](int com) -> std::unique_ptr<SerialLine> {
    return com == slicerCom ? std::move(timed) : nullptr;
  });
  machine() = Machine{pc_.get(), pc_.get(), pc_.get()};
  decoder_ = std::make_unique<ControlChannelDecoder>(
      options.bitRate, [this](const ControlMessage& message) { deliver(message); }, options.maskMode);
  decoder_->setCorrecting(options.correct);
  port_ = std::make_unique<ComPort>(slicerCom);
  pcPort::programEdgeTimer();
  startCapture(port_.get());
  edgeBuffer().writeIndex = 0;
  edgeBuffer().readIndex = 0;
}

AudioDecodeSession::~AudioDecodeSession() {
  // The port gives back its interrupt vector on the session's machine first.
  port_.reset();
  if (!borrowed_) return;
  machine() = borrowed_->machine;
  Settings& s = settings();
  s.bitRate = borrowed_->bitRate;
  s.messagesPerSecond = borrowed_->messagesPerSecond;
  s.activeTimeout = borrowed_->activeTimeout;
  s.hangTime = borrowed_->hangTime;
  s.invertSlicer = borrowed_->invertSlicer;
  restoreCapture(borrowed_->capture);
}

void AudioDecodeSession::run() {
  if (!audio_) return;
  while (audio_->pumpBlock()) drain();
  drain();
  decoder_->finish();
}

void AudioDecodeSession::waitForRoom(const std::atomic<bool>&) {
  if (edgeBuffer().full()) drain();
}

double AudioDecodeSession::sampleRateHz() const { return audio_ ? audio_->slicer().sampleRateHz() : 0; }

AudioPolarity AudioDecodeSession::audioPolarity() const {
  return audio_ ? audio_->slicer().polarity() : AudioPolarity::unknown;
}

std::uint64_t AudioDecodeSession::badSamples() const { return audio_ ? audio_->slicer().badSamples() : 0; }

std::string AudioDecodeSession::readError() const { return audio_ ? audio_->readError() : std::string(); }

std::uint32_t AudioDecodeSession::frames() const {
  std::uint32_t accepted = decoder_ ? decoder_->framesAccepted() : 0;
  return accepted > 0 ? accepted - 1 : 0;
}

void AudioDecodeSession::drain() {
  EdgeBuffer& ring = edgeBuffer();
  std::uint32_t read = ring.readIndex.load(std::memory_order_relaxed);
  std::uint32_t written = ring.writeIndex.load(std::memory_order_acquire);
  while (read != written) {
    currentEdgeNs_ = edgeTimes_.empty() ? currentEdgeNs_ : edgeTimes_.front();
    if (!edgeTimes_.empty()) edgeTimes_.pop_front();
    decoder_->processSample(ring.samples[read].load(std::memory_order_relaxed));
    read = EdgeBuffer::next(read);
    ring.readIndex.store(read, std::memory_order_release);
  }
}

void AudioDecodeSession::deliver(const ControlMessage& message) {
  // The first sync closes no frame: what it hands over, and the message it
  // leaves pending, come from the bits before it.
  std::uint32_t accepted = decoder_->framesAccepted();
  if (accepted <= 1) return;
  if (accepted == 2 && !pendingOfFirstSyncSkipped_) {
    pendingOfFirstSyncSkipped_ = true;
    return;
  }
  ++(message.hasErrors ? badMessages_ : goodMessages_);
  double edgeSeconds = static_cast<double>(currentEdgeNs_ - originNs_) * 1e-9;
  double seconds = edgeSeconds - decoder_->bitsLeftInSample() / static_cast<double>(bitRate_);
  sink_(TimedMessage{seconds, message});
}

}  // namespace zembrix
