#include "decode/message_extractor.h"

namespace zembrix {
namespace {

// What one wrong bit does to the check: a wrong check bit disagrees alone, a
// wrong data bit changes the check bits by its generator row.
struct OneBitSyndromes {
  std::array<std::uint16_t, bitsPerMessage> ofBit{};

  constexpr OneBitSyndromes(std::uint16_t firstRow, std::uint16_t rowStep) {
    std::uint16_t row = firstRow;
    for (int k = 0; k < dataBitsPerMessage; ++k) {
      ofBit[k] = row;
      row = static_cast<std::uint16_t>((row & 1) ? (row >> 1) ^ rowStep : row >> 1);
    }
    for (int m = 0; m < checkBitsPerMessage; ++m) ofBit[dataBitsPerMessage + m] = static_cast<std::uint16_t>(0x800 >> m);
  }

  // The message position (0 the first bit received) whose error gives the syndrome, or -1.
  constexpr int positionOf(std::uint16_t syndrome) const {
    for (int position = 0; position < bitsPerMessage; ++position)
      if (ofBit[position] == syndrome) return position;
    return -1;
  }
};

}  // namespace

bool MessageBuilder::correctOneBit() {
  if (bitCount_ != bitsPerMessage || syndrome_ == 0) return false;
  static constexpr OneBitSyndromes syndromes(firstGeneratorRow, rowStep);
  const int position = syndromes.positionOf(syndrome_);
  if (position < 0) return false;
  if (position < dataBitsPerMessage) raw_ ^= std::uint32_t{1} << (dataBitsPerMessage - 1 - position);
  syndrome_ = 0;
  checkMismatches_ = 0;
  return true;
}

void MessageBuilder::addBit(int voted) {
  if (bitCount_ < dataBitsPerMessage) {
    raw_ = (raw_ << 1) | static_cast<std::uint32_t>(voted & 1);
    if (voted) accumulator_ ^= generatorRow_;
    generatorRow_ = (generatorRow_ & 1) ? (generatorRow_ >> 1) ^ rowStep : generatorRow_ >> 1;
  } else {
    const int expected = (accumulator_ >> 11) & 1;
    accumulator_ = (accumulator_ << 1) & 0xFFF;
    const int mismatch = voted != expected ? 1 : 0;
    checkMismatches_ += mismatch;
    syndrome_ = static_cast<std::uint16_t>((syndrome_ << 1) | mismatch);
  }
  ++bitCount_;
}

ReceivedMessage MessageExtractor::takeMessage(bool secondOfFrame) {
  const ReceivedMessage message{builder_.raw(), builder_.checkMismatches(), corrected_, secondOfFrame};
  builder_.reset();
  corrected_ = false;
  return message;
}

// Message layout in the frame, from `start`:
//   [copy 1: 40 bits][copy 2, inverted: 40 bits][copy 3: 40 bits]
// each copy: [data bits 27..0: 28 bits][check bits 11..0: 12 bits]
void MessageExtractor::build(const FrameBits& frame, int start) {
  int outvoted = 0;
  for (int j = 0; j < bitsPerMessage; ++j) {
    const int index = frame.bits[start + j] * 4 + frame.bits[start + bitsPerMessage + j] * 2 +
                      frame.bits[start + 2 * bitsPerMessage + j];
    builder_.addBit(votingTable[index]);
    outvoted += index != 2 && index != 5 ? 1 : 0;  // the copies did not all agree
  }
  if (correcting_ && outvoted <= maxOutvotedToCorrect) corrected_ = builder_.correctOneBit();
}

}  // namespace zembrix
