#include "decode/mask_hold_back.h"

#include <utility>

#include "decode/control_channel_decoder.h"

namespace zembrix {
namespace {

ControlMessage underMask(const ControlMessage& message, std::uint32_t mask) {
  ControlMessage masked = makeControlMessage(message.raw, message.hasErrors ? 1 : 0, mask);
  masked.secondOfFrame = message.secondOfFrame;
  return masked;
}

}  // namespace

MaskHoldBack::MaskHoldBack(MaskMode mode, MessageSink sink)
    : selector_(mode), sink_(std::move(sink)), holding_(!selector_.decided()) {
  held_.reserve(holding_ ? capacity : 0);
}

void MaskHoldBack::accept(const ControlMessage& message) {
  const std::uint32_t mask = selector_.maskFor(message.raw, message.hasErrors, message.secondOfFrame);
  if (!holding_) {
    if (sink_) sink_(underMask(message, mask));
    return;
  }
  held_.push_back(message);
  if (selector_.decided() || held_.size() >= capacity) release();
}

void MaskHoldBack::flush() {
  if (holding_) release();
}

// Undecided, the selector's mask is still the ESK mask.
void MaskHoldBack::release() {
  holding_ = false;
  std::vector<ControlMessage> released = std::move(held_);
  held_.clear();
  held_.shrink_to_fit();
  for (const ControlMessage& message : released) {
    if (sink_) sink_(underMask(message, selector_.mask()));
  }
}

}  // namespace zembrix
