// The sides of a block of filtered values as bits, 64 to a word, so that the
// slicer finds its level changes with bit scans instead of a value at a time.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zembrix {

// The sides of a block's filtered values, a bit each, 64 to a word: past the
// threshold towards the high level, towards the low one, above zero, below it.
struct SideMasks {
  std::vector<std::uint64_t> above, below, positive, negative;
  void resize(std::size_t words);
};

// Marks the sides of values[0..count) against +threshold and -threshold; bits
// from count on are clear. May read values up to the next multiple of 64.
void markSides(const float* values, std::size_t count, float threshold, SideMasks& masks);
// The same, a value at a time, on any processor.
void markSidesAnyProcessor(const float* values, std::size_t count, float threshold, SideMasks& masks);

// The first set bit at or after `from`, or count if none lies below count.
inline std::size_t firstSet(const std::vector<std::uint64_t>& words, std::size_t from, std::size_t count) {
  if (from >= count) return count;
  std::size_t word = from / 64;
  std::uint64_t bits = words[word] & (~std::uint64_t{0} << (from % 64));
  const std::size_t wordCount = (count + 63) / 64;
  while (bits == 0) {
    if (++word >= wordCount) return count;
    bits = words[word];
  }
  return std::min(count, word * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
}

// How many bits in a row, back from `at` and including it, are set.
inline std::size_t setRunEndingAt(const std::vector<std::uint64_t>& words, std::size_t at) {
  std::size_t word = at / 64;
  const unsigned below = static_cast<unsigned>(at % 64);
  // The clear bits at or below `at`, moved up so that `at` is the top bit.
  std::uint64_t clear = ~words[word] << (63 - below);
  if (clear != 0) return static_cast<std::size_t>(std::countl_zero(clear));
  std::size_t run = below + 1;
  while (word > 0) {
    clear = ~words[--word];
    if (clear != 0) return run + static_cast<std::size_t>(std::countl_zero(clear));
    run += 64;
  }
  return run;
}

inline bool bitSet(const std::vector<std::uint64_t>& words, std::size_t at) { return (words[at / 64] >> (at % 64)) & 1; }

}  // namespace zembrix
