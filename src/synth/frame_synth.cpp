/*
 * Builds the bits of control-channel frames: words are masked to 28 bits, adapted to the site
 * kind, given check bits and laid out behind the sync.
 */
#include "synth/frame_synth.h"

namespace zembrix {

namespace {

// Includes the x^12 term, so each subtraction in the division clears the very bit tested.
constexpr std::uint64_t generatorPolynomial = 0x1539;
constexpr std::uint32_t eskInversion = (1u << 27) | (1u << 25);

}  // namespace

void appendBits(BitVector& bits, std::uint64_t value, int count) {
  for (int i = count - 1; i >= 0; --i) bits.push_back(static_cast<std::uint8_t>((value >> i) & 1));
}

std::uint16_t synthCheckBits(std::uint32_t dataBits) {
  // Long division, highest power first.
  std::uint64_t remainder = static_cast<std::uint64_t>(dataBits & 0x0FFFFFFF) << 12;
  // Clears bits 39 to 12 in turn, leaving a remainder of at most 12 bits. Data 1 starts as 0x1000
  // and ends as 0x539.
  for (int power = 39; power >= 12; --power) {
    if ((remainder >> power) & 1) remainder ^= generatorPolynomial << (power - 12);
  }
  return static_cast<std::uint16_t>(remainder);
}

std::uint64_t synthOnAirMessage(std::uint32_t word, SiteKind site) {
  std::uint32_t data = word & 0x0FFFFFFF;
  // Must come before the check bits, which cover the data as sent.
  if (site == SiteKind::esk) data ^= eskInversion;
  return (static_cast<std::uint64_t>(data) << 12) | synthCheckBits(data);
}

void appendFrameBits(BitVector& bits, std::uint64_t firstMessage, std::uint64_t secondMessage) {
  constexpr std::uint64_t all40 = (std::uint64_t{1} << 40) - 1;
  appendBits(bits, synthFrameSync, 48);
  // 48 sync bits and two messages of 3 x 40 bits make the 288 of synthFrameLength.
  for (std::uint64_t message : {firstMessage, secondMessage}) {
    appendBits(bits, message, 40);
    appendBits(bits, ~message & all40, 40);
    appendBits(bits, message, 40);
  }
}

BitVector synthFrameBits(std::span<const SynthFrame> frames, SiteKind site) {
  BitVector bits;
  bits.reserve(frames.size() * synthFrameLength);
  for (const SynthFrame& frame : frames) {
    appendFrameBits(bits, synthOnAirMessage(frame.first, site), synthOnAirMessage(frame.second, site));
  }
  return bits;
}

}  // namespace zembrix
