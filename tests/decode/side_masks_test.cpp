/*
 * Compares the bit masks built from float values, and the scans over such masks, with plain loops
 * that take one value or bit at a time. Position i is bit i % 64 of word i / 64. Both marking
 * functions must give the same masks, and the two scans must find what a walk over the bits finds.
 */
#include "decode/side_masks.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace zembrix {
namespace {

// Values that sit on the thresholds and on zero as well as between them.
std::vector<float> valuesAround(float threshold, std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  // Both zeros must come out neither positive nor negative, and a value equal to the threshold
  // neither above nor below.
  const float choices[] = {0.0f, -0.0f, threshold, -threshold, 0.5f, -0.5f, 0.05f, -0.05f, 2.0f, -2.0f};
  std::vector<float> values(count + 64);  // whole words past count may be read
  for (float& value : values) value = choices[random() % std::size(choices)];
  return values;
}

TEST(SideMasksTest, MarksEachValueAsAComparisonWouldWhateverTheCount) {
  const float threshold = 0.1f;
  for (std::size_t count : {1u, 7u, 8u, 63u, 64u, 65u, 200u, 1024u}) {
    const std::vector<float> values = valuesAround(threshold, count, static_cast<unsigned>(count));
    SideMasks fast;
    SideMasks plain;
    fast.resize((count + 63) / 64);
    plain.resize((count + 63) / 64);
    markSides(values.data(), count, threshold, fast);
    markSidesAnyProcessor(values.data(), count, threshold, plain);
    // Goes on past count to the end of the last word, where the bits must be clear whatever the
    // values there: for 65 values, bits 65 to 127 are checked too.
    for (std::size_t i = 0; i < count + 64 && i / 64 < fast.above.size(); ++i) {
      const bool inBlock = i < count;
      const float value = values[i];
      SCOPED_TRACE(testing::Message() << "count " << count << " value " << i << " = " << value);
      for (const SideMasks* masks : {&fast, &plain}) {
        EXPECT_EQ(bitSet(masks->above, i), inBlock && value > threshold);
        EXPECT_EQ(bitSet(masks->below, i), inBlock && value < -threshold);
        EXPECT_EQ(bitSet(masks->positive, i), inBlock && value > 0);
        EXPECT_EQ(bitSet(masks->negative, i), inBlock && value < 0);
      }
    }
  }
}

TEST(SideMasksTest, ScansFindTheBitsAWalkWouldFindAcrossWords) {
  std::mt19937 random(5);
  for (int round = 0; round < 60; ++round) {
    const std::size_t count = 1 + random() % 300;
    std::vector<std::uint64_t> words((count + 63) / 64);
    std::vector<bool> bits(count);
    // Sparse, dense and nearly full rounds, so runs end in, cross and span whole words.
    const unsigned perMille[] = {800, 100, 995};
    const unsigned density = perMille[round % 3];
    for (std::size_t i = 0; i < count; ++i) {
      bits[i] = random() % 1000 < density;
      if (bits[i]) words[i / 64] |= std::uint64_t{1} << (i % 64);
    }
    // Starting at count itself must return count, also when count is a multiple of 64 and no word
    // holds that position.
    for (std::size_t from = 0; from <= count; ++from) {
      std::size_t first = from;
      while (first < count && !bits[first]) ++first;
      ASSERT_EQ(firstSet(words, from, count), first) << "from " << from << " of " << count;
    }
    for (std::size_t at = 0; at < count; ++at) {
      std::size_t run = 0;
      while (run <= at && bits[at - run]) ++run;
      // The run counts backwards from at and includes it, so a clear bit gives 0.
      ASSERT_EQ(setRunEndingAt(words, at), run) << "at " << at << " of " << count;
    }
  }
}

}  // namespace
}  // namespace zembrix
