// The sides of a block of filtered values as bits, 64 to a word, so that the
// slicer finds its level changes with bit scans instead of a value at a time.
#pragma once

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
std::size_t firstSet(const std::vector<std::uint64_t>& words, std::size_t from, std::size_t count);
// How many bits in a row, back from `at` and including it, are set.
std::size_t setRunEndingAt(const std::vector<std::uint64_t>& words, std::size_t at);
inline bool bitSet(const std::vector<std::uint64_t>& words, std::size_t at) { return (words[at / 64] >> (at % 64)) & 1; }

}  // namespace zembrix
