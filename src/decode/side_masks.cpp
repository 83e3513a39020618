#include "decode/side_masks.h"

#include <algorithm>
#include <bit>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/common/wide_clones.h"

namespace zembrix {

void SideMasks::resize(std::size_t words) {
  for (auto* masks : {&above, &below, &positive, &negative}) masks->resize(words);
}

void markSidesAnyProcessor(const float* values, std::size_t count, float threshold, SideMasks& masks) {
  for (std::size_t word = 0; word * 64 < count; ++word) {
    std::uint64_t above = 0;
    std::uint64_t below = 0;
    std::uint64_t positive = 0;
    std::uint64_t negative = 0;
    const std::size_t end = std::min<std::size_t>(64, count - word * 64);
    for (std::size_t bit = 0; bit < end; ++bit) {
      const float value = values[word * 64 + bit];
      above |= std::uint64_t{value > threshold} << bit;
      below |= std::uint64_t{value < -threshold} << bit;
      positive |= std::uint64_t{value > 0} << bit;
      negative |= std::uint64_t{value < 0} << bit;
    }
    masks.above[word] = above;
    masks.below[word] = below;
    masks.positive[word] = positive;
    masks.negative[word] = negative;
  }
}

namespace {

#if ZEMBRIX_AVX2_COPIES
// Eight comparisons a step. Reads whole words of values past count.
ZEMBRIX_AVX2_ONLY
void markSidesAvx2(const float* values, std::size_t count, float threshold, SideMasks& masks) {
  const __m256 upper = _mm256_set1_ps(threshold);
  const __m256 lower = _mm256_set1_ps(-threshold);
  const __m256 zero = _mm256_setzero_ps();
  for (std::size_t word = 0; word * 64 < count; ++word) {
    std::uint64_t above = 0;
    std::uint64_t below = 0;
    std::uint64_t positive = 0;
    std::uint64_t negative = 0;
    for (int step = 0; step < 8; ++step) {
      const __m256 group = _mm256_loadu_ps(values + word * 64 + step * 8);
      above |= std::uint64_t(_mm256_movemask_ps(_mm256_cmp_ps(group, upper, _CMP_GT_OQ))) << (8 * step);
      below |= std::uint64_t(_mm256_movemask_ps(_mm256_cmp_ps(group, lower, _CMP_LT_OQ))) << (8 * step);
      positive |= std::uint64_t(_mm256_movemask_ps(_mm256_cmp_ps(group, zero, _CMP_GT_OQ))) << (8 * step);
      negative |= std::uint64_t(_mm256_movemask_ps(_mm256_cmp_ps(group, zero, _CMP_LT_OQ))) << (8 * step);
    }
    const std::uint64_t inBlock = count - word * 64 >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << (count % 64)) - 1;
    masks.above[word] = above & inBlock;
    masks.below[word] = below & inBlock;
    masks.positive[word] = positive & inBlock;
    masks.negative[word] = negative & inBlock;
  }
}
#endif

}  // namespace

void markSides(const float* values, std::size_t count, float threshold, SideMasks& masks) {
#if ZEMBRIX_AVX2_COPIES
  static const bool avx2 = processorHasAvx2();
  if (avx2) return markSidesAvx2(values, count, threshold, masks);
#endif
  markSidesAnyProcessor(values, count, threshold, masks);
}

}  // namespace zembrix
