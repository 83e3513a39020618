// Test-signal generator, frames: control-channel message words become the
// bits a site sends. Written apart from the decoder so that each checks the other.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zembrix {

enum class SiteKind { standard, esk };

// The two message words of one frame, 28 bits each, as the dispatcher reads them.
struct SynthFrame {
  std::uint32_t first = 0;
  std::uint32_t second = 0;

  friend bool operator==(const SynthFrame&, const SynthFrame&) = default;
};

using BitVector = std::vector<std::uint8_t>;  // one bit per byte, in order of sending

inline constexpr std::uint64_t synthFrameSync = 0x555557125555;  // 48 bits, sent from the top
inline constexpr int synthFrameLength = 288;

// The 12 check bits for 28 data bits as sent: the remainder of D(x) x^12
// divided by x^12 + x^10 + x^8 + x^5 + x^4 + x^3 + 1.
std::uint16_t synthCheckBits(std::uint32_t dataBits);

// The 40-bit message on air: the data bits (the word, with bits 27 and 25
// inverted on ESK sites) followed by their check bits.
std::uint64_t synthOnAirMessage(std::uint32_t word, SiteKind site);

// Appends the low `count` bits of value, the highest first.
void appendBits(BitVector& bits, std::uint64_t value, int count);

// Appends one frame: the sync, then each 40-bit message three times with the
// middle copy inverted.
void appendFrameBits(BitVector& bits, std::uint64_t firstMessage, std::uint64_t secondMessage);

BitVector synthFrameBits(std::span<const SynthFrame> frames, SiteKind site);

}  // namespace zembrix
