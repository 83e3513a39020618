// Message extraction: each accepted frame carries two messages, each sent
// three times as 28 data bits and 12 check bits, the middle copy inverted.
// The copies are voted bit by bit and the check bits compared with those the
// data bits call for. The second message of a frame is handed over at the
// next accepted frame, before that frame's first message.
#pragma once

#include <array>
#include <cstdint>

#include "decode/frame_sync.h"

namespace zembrix {

// Voted bit for copies (c1, c2, c3), indexed c1 * 4 + c2 * 2 + c3: the majority
// of c1, NOT c2 and c3.
inline constexpr std::array<std::uint8_t, 8> votingTable{0, 1, 0, 0, 1, 1, 0, 1};

inline constexpr int dataBitsPerMessage = 28;
inline constexpr int checkBitsPerMessage = 12;
inline constexpr int bitsPerMessage = dataBitsPerMessage + checkBitsPerMessage;

// Assembles one message from its voted bits and checks it against the (40,28)
// BCH code with generator x^12 + x^10 + x^8 + x^5 + x^4 + x^3 + 1.
class MessageBuilder {
 public:
  void reset() { *this = MessageBuilder{}; }
  void addBit(int voted);
  // A complete message that fails its check by what one wrong bit would do
  // is put right; true when it was. The code's distance of five keeps two
  // wrong bits from looking like one.
  bool correctOneBit();

  // The data bits, the first received as bit 27.
  std::uint32_t raw() const { return raw_; }
  int checkMismatches() const { return checkMismatches_; }
  int bitCount() const { return bitCount_; }
  // The check bits that disagreed, the first received as bit 11.
  std::uint16_t syndrome() const { return syndrome_; }

 private:
  // x^39 mod g(x): what the first data bit adds to the check bits. Each later
  // data bit's row is the previous one divided by x modulo g(x).
  static constexpr std::uint16_t firstGeneratorRow = 0x7D7;
  static constexpr std::uint16_t generator = 0x1539;
  // Dividing a row by x: an odd row first gets g(x) added, which clears its bit 0.
  static constexpr std::uint16_t rowStep = generator >> 1;  // 0xA9C

  std::uint32_t raw_ = 0;
  int bitCount_ = 0;
  std::uint16_t accumulator_ = 0;
  std::uint16_t generatorRow_ = firstGeneratorRow;
  int checkMismatches_ = 0;
  std::uint16_t syndrome_ = 0;
};

struct ReceivedMessage {
  std::uint32_t raw;
  int checkMismatches;  // 0 for a message put right
  bool corrected = false;
  bool secondOfFrame = false;
};

// In correction mode one wrong bit left after the vote is put right;
// otherwise every check bit must agree.
class MessageExtractor {
 public:
  // A message whose copies disagree in more bits than this has likely more
  // wrong bits than its check can tell apart: put right, it could be made
  // into another message. Weak signals showed such messages, none below it.
  static constexpr int maxOutvotedToCorrect = 8;

  void setCorrecting(bool correcting) { correcting_ = correcting; }
  bool correcting() const { return correcting_; }

  // Hands over the message left pending by the previous frame, then the first
  // message of this one; the second stays pending. Frame positions 0 to 239
  // are read.
  template <typename Handler>
  void extractMessages(const FrameBits& frame, Handler&& handler) {
    handler(takeMessage(true));
    build(frame, 0);
    handler(takeMessage(false));
    build(frame, 3 * bitsPerMessage);
  }

  // The input ended: the message still pending is handed over, if there is one.
  template <typename Handler>
  void flushPending(Handler&& handler) {
    if (builder_.bitCount() == bitsPerMessage) handler(takeMessage(true));
  }

 private:
  ReceivedMessage takeMessage(bool secondOfFrame);
  void build(const FrameBits& frame, int start);

  MessageBuilder builder_;
  bool correcting_ = false;
  bool corrected_ = false;
};

}  // namespace zembrix
