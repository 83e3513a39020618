// One voted control-channel message, as the dispatcher receives it.
#pragma once

#include <cstdint>
#include <functional>

namespace zembrix {

struct ControlMessage {
  std::uint32_t word = 0;     // the 28 data bits under the mask in use, first received as bit 27
  std::uint16_t channel = 0;  // bits 19..15
  std::uint16_t group = 0;    // bits 10..0
  bool hasErrors = false;     // at least one check bit disagreed
  std::uint32_t raw = 0;      // the 28 voted data bits as received, before the mask
  bool secondOfFrame = false;  // the frame's second message
  // Read under the extended-addressing layout: the two messages of a frame
  // carry one message together.
  bool extended = false;
  // Of a stretch whose layout could not be told: counted, not read.
  bool layoutUnknown = false;
};

// Receives each message while the decoder runs; the reference is valid only
// during the call.
using MessageSink = std::function<void(const ControlMessage&)>;

}  // namespace zembrix
