#include "decode/control_channel_decoder.h"

#include <utility>

#include "decode/pin_level.h"

namespace zembrix {

ControlMessage makeControlMessage(std::uint32_t raw, int checkMismatches, std::uint32_t mask) {
  ControlMessage message;
  message.word = raw ^ mask;
  message.channel = static_cast<std::uint16_t>((raw >> 15) & 0x1F);
  message.group = static_cast<std::uint16_t>(raw & 0x7FF);
  message.hasErrors = checkMismatches != 0;
  message.raw = raw;
  return message;
}

ControlChannelDecoder::ControlChannelDecoder(int bitRate, MessageSink sink, MaskMode maskMode,
                                             std::atomic<bool>& slicerInverted)
    : bitRate_(bitRate),
      slicerInverted_(slicerInverted),
      sink_(std::move(sink)),
      clock_(bitRate),
      maskSelector_(maskMode) {}

void ControlChannelDecoder::processSample(std::uint16_t edgeSample) {
  const bool level = (edgeSample & 0x8000) != 0;
  const std::uint32_t duration = edgeSample & 0x7FFF;
  const int bit = bitFromPinLevel(level, bitRate_, slicerInverted_.load(std::memory_order_relaxed));
  const int bits = clock_.advance(duration, bit == 1);
  for (int done = 0; done < bits;) {
    int taken = 0;
    const SyncEvent event = tracker_.processRun(bit, bits - done, taken);
    done += taken;
    switch (event) {
      case SyncEvent::frameAccepted:
        ++framesAccepted_;
        bitsLeftInSample_ = bits - done;
        extractor_.extractMessages(tracker_.acceptedFrame(),
                                   [this](const ReceivedMessage& received) { deliver(received); });
        break;
      case SyncEvent::polarityFlip:
        flipPolarity();
        break;
      case SyncEvent::none:
        break;
    }
  }
}

void ControlChannelDecoder::finish() {
  auto handler = [this](const ReceivedMessage& received) { deliver(received); };
  bitsLeftInSample_ = 0;
  if (framesAccepted_ == 0 || finished_) return;
  finished_ = true;
  // Whatever came after, the bits that follow the last accepted sync are the
  // frame's messages, as the next sync would have found them.
  const FrameBits& unfinished = tracker_.frameBits();
  if (unfinished.count >= 2 * 3 * bitsPerMessage) {
    ++framesAccepted_;
    extractor_.extractMessages(unfinished, handler);
  }
  extractor_.flushPending(handler);
}

void ControlChannelDecoder::deliver(const ReceivedMessage& received) {
  const bool hasErrors = received.checkMismatches != 0;
  ControlMessage message = makeControlMessage(received.raw, received.checkMismatches,
                                              maskSelector_.maskFor(received.raw, hasErrors, received.secondOfFrame));
  message.secondOfFrame = received.secondOfFrame;
  if (hasErrors) {
    ++badMessages_;
  } else {
    ++goodMessages_;
    if (received.corrected) ++correctedMessages_;
  }
  if (sink_) sink_(message);
}

void ControlChannelDecoder::flipPolarity() {
  const bool inverted = !slicerInverted_.load();
  slicerInverted_.store(inverted);
  ++polarityFlips_;
  if (onPolarityFlip_) onPolarityFlip_(inverted);
}

}  // namespace zembrix
