#include "decode/message_extractor.h"

namespace zembrix {

void MessageBuilder::addBit(int voted) {
  if (bitCount_ < dataBitsPerMessage) {
    raw_ = (raw_ << 1) | static_cast<std::uint32_t>(voted & 1);
    if (voted) accumulator_ ^= generatorRow_;
    generatorRow_ = (generatorRow_ & 1) ? (generatorRow_ >> 1) ^ rowStep : generatorRow_ >> 1;
  } else {
    const int expected = (accumulator_ >> 11) & 1;
    accumulator_ = (accumulator_ << 1) & 0xFFF;
    if (voted != expected) ++checkMismatches_;
  }
  ++bitCount_;
}

ReceivedMessage MessageExtractor::takeMessage() {
  const ReceivedMessage message{builder_.raw(), builder_.checkMismatches()};
  builder_.reset();
  return message;
}

// Message layout in the frame, from `start`:
//   [copy 1: 40 bits][copy 2, inverted: 40 bits][copy 3: 40 bits]
// each copy: [data bits 27..0: 28 bits][check bits 11..0: 12 bits]
void MessageExtractor::build(const FrameBits& frame, int start) {
  for (int j = 0; j < bitsPerMessage; ++j) {
    const int index = frame.bits[start + j] * 4 + frame.bits[start + bitsPerMessage + j] * 2 +
                      frame.bits[start + 2 * bitsPerMessage + j];
    builder_.addBit(votingTable[index]);
  }
}

}  // namespace zembrix
