// Sits between the decoder and the dispatcher and applies the message mask.
// With the automatic mask the first messages are held back until site
// messages decide the mask, then handed on under it in their order, so a
// standard site's first second does not read as ESK traffic (false group
// calls). Should nothing decide within `capacity` messages, about three
// seconds at 9600 bit/s, they go on under the ESK mask and the mask is left
// to later site messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/control_message.h"
#include "decode/message_mask.h"

namespace zembrix {

class MaskHoldBack {
 public:
  static constexpr std::size_t capacity = 200;

  MaskHoldBack(MaskMode mode, MessageSink sink);

  // One message from the decoder; its bits as received (`raw`) are read, the
  // word is made again under the mask chosen here.
  void accept(const ControlMessage& message);

  // The input ended: whatever is held goes on under the mask in use.
  void flush();

  bool holding() const { return holding_; }
  bool maskDecided() const { return selector_.decided(); }
  std::uint32_t mask() const { return selector_.mask(); }

 private:
  void release();

  MaskSelector selector_;
  MessageSink sink_;
  std::vector<ControlMessage> held_;
  bool holding_;
};

}  // namespace zembrix
