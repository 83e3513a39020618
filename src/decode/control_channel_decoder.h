// The control-channel decoder: edge samples in, voted and checked messages out.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>

#include "decode/bit_clock.h"
#include "decode/control_message.h"
#include "decode/frame_sync.h"
#include "decode/message_extractor.h"
#include "decode/message_mask.h"
#include "platform/common/settings.h"

namespace zembrix {

class ControlChannelDecoder {
 public:
  // Told the polarity the decoder turned the slicer to; the caller shows it.
  using PolarityFlipHandler = std::function<void(bool inverted)>;

  // slicerInverted: whether the pin reads inverted; the decoder turns it when
  // the sync pattern comes inverted. Shared with the slicer and the operator.
  ControlChannelDecoder(int bitRate, MessageSink sink, MaskMode maskMode = MaskMode::automatic,
                        std::atomic<bool>& slicerInverted = settings().invertSlicer);

  void onPolarityFlip(PolarityFlipHandler handler) { onPolarityFlip_ = std::move(handler); }

  // Correction mode: a message with one wrong bit after the vote is put right.
  // Off, a message is good only as sent.
  void setCorrecting(bool correcting) { extractor_.setCorrecting(correcting); }
  bool correcting() const { return extractor_.correcting(); }

  // One edge sample from the slicer: bit 15 the level after the change, bits
  // 14..0 the length in timer counts of the interval that just ended.
  void processSample(std::uint16_t edgeSample);

  // The input ended: a frame whose two messages are complete but which no sync
  // closed is taken as it is, and the message still pending is handed over.
  void finish();

  bool inSync() const { return tracker_.inSync(); }
  std::uint32_t framesAccepted() const { return framesAccepted_; }
  std::uint32_t messages() const { return goodMessages_ + badMessages_; }
  std::uint32_t goodMessages() const { return goodMessages_; }
  std::uint32_t badMessages() const { return badMessages_; }
  // Good messages that were put right first (correction mode only).
  std::uint32_t correctedMessages() const { return correctedMessages_; }
  std::uint32_t polarityFlips() const { return polarityFlips_; }
  std::uint32_t mask() const { return maskSelector_.mask(); }
  bool maskDecided() const { return maskSelector_.decided(); }
  MaskMode maskMode() const { return maskSelector_.mode(); }
  int bitRate() const { return bitRate_; }

  // While the sink runs: the bits of the current sample that follow the last
  // bit of the frame, so a caller timing samples can time the frame's end.
  int bitsLeftInSample() const { return bitsLeftInSample_; }

 private:
  void deliver(const ReceivedMessage& received);
  void flipPolarity();

  int bitRate_;
  std::atomic<bool>& slicerInverted_;
  MessageSink sink_;
  PolarityFlipHandler onPolarityFlip_;
  BitClock clock_;
  FrameTracker tracker_;
  MessageExtractor extractor_;
  MaskSelector maskSelector_;
  std::uint32_t framesAccepted_ = 0;
  std::uint32_t goodMessages_ = 0;
  std::uint32_t badMessages_ = 0;
  std::uint32_t correctedMessages_ = 0;
  std::uint32_t polarityFlips_ = 0;
  int bitsLeftInSample_ = 0;
  bool finished_ = false;
};

// Builds the record the dispatcher sees from the data bits as received.
ControlMessage makeControlMessage(std::uint32_t raw, int checkMismatches, std::uint32_t mask);

}  // namespace zembrix
