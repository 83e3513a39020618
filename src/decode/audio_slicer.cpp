#include "decode/audio_slicer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include "decode/frame_sync.h"
#include "decode/pin_level.h"
#include "decode/side_masks.h"
#include "platform/common/wide_clones.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zembrix {
namespace {

// Enough points per bit that a straight line between two of them places a
// crossing within a few hundredths of a bit.
constexpr double targetSamplesPerBit = 5.0;
constexpr int tapsPerPhase = 32;
// Data bandwidth: the NRZ spectrum that matters lies below about 0.7 of the bit rate.
constexpr double cutoffPerBitRate = 0.7;
constexpr double cutoffPerSampleRate = 0.45;
// The DC offset follows a mistuned receiver over some 200 bit times.
constexpr double levelsTimeConstantBits = 200.0;
constexpr double hysteresisPerAmplitude = 0.15;
constexpr double levelMarginPerAmplitude = 0.5;
// While settling, the levels follow about the last eighth of the samples seen so far.
constexpr double settleSpeed = 8.0;
// A sample this many amplitudes from the centre is a new signal (one after
// silence, or much louder), not noise on this one: the levels settle afresh.
constexpr double resettlePerAmplitude = 8.0;
// Over the first few bits of a signal the levels have yet to part, and every
// sample would look like a new signal.
constexpr double firstLevelsBits = 8.0;

constexpr int syncBits = 48;
constexpr std::uint64_t syncMask = (std::uint64_t{1} << syncBits) - 1;
constexpr int syncMaxMismatches = 4;
constexpr int longestRunBits = 64;
// Crossings held back while the polarity is unknown (several frames' worth).
constexpr std::size_t heldLimit = 8192;
// Syncs in the other sense in a row before the polarity is turned round.
constexpr int oppositeSyncsToFlip = 3;
constexpr std::size_t blockSamples = 1024;
constexpr std::size_t lanes = 4;

int interpolationFactor(double sampleRateHz, int bitRate) {
  return std::max(1, static_cast<int>(std::ceil(targetSamplesPerBit * bitRate / sampleRateHz)));
}

double cutoffHz(double sampleRateHz, int bitRate) {
  return std::min(cutoffPerBitRate * bitRate, cutoffPerSampleRate * sampleRateHz);
}

double blackman(int index, int length) {
  double x = 2.0 * std::numbers::pi * index / (length - 1);
  return 0.42 - 0.5 * std::cos(x) + 0.08 * std::cos(2 * x);
}

using Lanes = float __attribute__((vector_size(16)));

Lanes loadLanes(const float* at) {
  Lanes value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// Eight lanes: one AVX register where the processor has it, two SSE ones elsewhere.
using Wide = float __attribute__((vector_size(32)));
constexpr std::size_t wideLanes = 8;

// Passed by reference: a wide vector by value would be passed differently in
// the AVX clone than elsewhere.
void loadWide(Wide& value, const float* at) { std::memcpy(&value, at, sizeof value); }

// The sum of the lanes: pairs four apart first, then the pairs of those.
float laneSum(const Wide& values) {
  float sums[wideLanes / 2];
  for (std::size_t lane = 0; lane < wideLanes / 2; ++lane) sums[lane] = values[lane] + values[lane + wideLanes / 2];
  return (sums[0] + sums[1]) + (sums[2] + sums[3]);
}

template <typename Mask>
bool anySet(const Mask& mask) {
  std::uint64_t words[4];
  std::memcpy(words, &mask, sizeof words);
  return (words[0] | words[1] | words[2] | words[3]) != 0;
}


// Outputs a pass of the filter makes at once: four groups of eight.
constexpr std::size_t filterGroups = 4;
constexpr std::size_t filterStride = filterGroups * wideLanes;

// One phase of the filter at each input: four groups of eight outputs side by
// side, each tap fetched once for all of them, and the even and odd taps
// summed apart, so that eight sums are under way at once instead of one long
// chain. Reads whole strides past count. (Sixteen-lane registers were slower
// here: the processor slows its clock for them.)
ZEMBRIX_WIDE_CLONES
void filterPhase(const float* taps, int tapCount, const float* window, std::size_t count, float* outputs) {
  for (std::size_t n = 0; n < count; n += filterStride) {
    Wide even[filterGroups]{};
    Wide odd[filterGroups]{};
    for (int t = 0; t < tapCount; t += 2) {
#pragma GCC unroll 4
      for (std::size_t g = 0; g < filterGroups; ++g) {
        Wide inputs;
        loadWide(inputs, window + n + t + g * wideLanes);
        even[g] += taps[t] * inputs;
        loadWide(inputs, window + n + t + 1 + g * wideLanes);
        odd[g] += taps[t + 1] * inputs;
      }
    }
#pragma GCC unroll 4
    for (std::size_t g = 0; g < filterGroups; ++g) {
      const Wide sum = even[g] + odd[g];
      std::memcpy(outputs + n + g * wideLanes, &sum, sizeof sum);
    }
  }
}

// A 16-bit sample's value at full scale 1.
constexpr float shortUnit = 1.0f / 32768;
using Shorts = std::int16_t __attribute__((vector_size(16)));
using WideInts = std::int32_t __attribute__((vector_size(32)));

// Eight samples as floats of full scale 1, from floats or from 16-bit samples.
[[gnu::always_inline]] inline void loadSamples(Wide& values, const float* at) { loadWide(values, at); }
[[gnu::always_inline]] inline void loadSamples(Wide& values, const std::int16_t* at) {
  Shorts shorts;
  std::memcpy(&shorts, at, sizeof shorts);
  values = __builtin_convertvector(shorts, Wide) * shortUnit;
}
inline float sampleValue(float sample) { return sample; }
inline float sampleValue(std::int16_t sample) { return sample * shortUnit; }

// A centred sample as the filter reads it: a float, or 16 bits at full scale
// 32768, cut off at the ends (where only a signal clipped already lies).
[[gnu::always_inline]] inline void storeCentred(float* at, const Wide& offsets) {
  std::memcpy(at, &offsets, sizeof offsets);
}
[[gnu::always_inline]] inline void storeCentred(std::int16_t* at, const Wide& offsets) {
  Wide scaled = offsets * 32768.0f;
  scaled = scaled > 32767.0f ? Wide{} + 32767.0f : scaled;
  scaled = scaled < -32768.0f ? Wide{} - 32768.0f : scaled;
  const Shorts shorts = __builtin_convertvector(__builtin_convertvector(scaled, WideInts), Shorts);
  std::memcpy(at, &shorts, sizeof shorts);
}
inline void storeCentred(float* at, float offset) { *at = offset; }
inline void storeCentred(std::int16_t* at, float offset) {
  *at = static_cast<std::int16_t>(std::clamp(offset * 32768.0f, -32768.0f, 32767.0f));
}

// The 16-bit filter: each phase's taps as whole numbers, two to a 32-bit word
// (an even tap low, the odd one after it high), scaled so that no sum of a
// phase's products with 16-bit samples leaves 32 bits.
ShortTaps quantiseTaps(const InterpolatingFilter& filter) {
  const int taps = filter.tapsPerPhase();
  double largestSum = 0;
  double largestTap = 0;
  for (int p = 0; p < filter.factor(); ++p) {
    double sum = 0;
    for (int t = 0; t < taps; ++t) {
      sum += std::abs(filter.phaseTaps(p)[t]);
      largestTap = std::max(largestTap, static_cast<double>(std::abs(filter.phaseTaps(p)[t])));
    }
    largestSum = std::max(largestSum, sum);
  }
  const double scale = std::floor(std::min(65535.0 / largestSum, 32767.0 / largestTap));
  ShortTaps quantised{std::vector<std::int32_t>(static_cast<std::size_t>(filter.factor() * taps / 2)),
                      static_cast<float>(1.0 / (32768.0 * scale))};
  for (int p = 0; p < filter.factor(); ++p)
    for (int t = 0; t < taps; t += 2) {
      auto whole = [&](int k) { return static_cast<std::int32_t>(std::lround(filter.phaseTaps(p)[k] * scale)); };
      quantised.pairs[static_cast<std::size_t>((p * taps + t) / 2)] =
          static_cast<std::int32_t>(static_cast<std::uint32_t>(whole(t) & 0xFFFF) | (static_cast<std::uint32_t>(whole(t + 1)) << 16));
    }
  return quantised;
}

// One phase of the 16-bit filter, a product of two taps and two samples at a
// time, the sums exact in 32 bits. Reads whole strides past count.
void filterShortsAnyProcessor(const std::int32_t* pairs, int tapCount, const std::int16_t* window, std::size_t count,
                              float unit, float* outputs) {
  for (std::size_t n = 0; n < count; ++n) {
    std::int32_t sum = 0;
    for (int t = 0; t < tapCount; t += 2) {
      const auto pair = static_cast<std::uint32_t>(pairs[t / 2]);
      sum += static_cast<std::int16_t>(pair & 0xFFFF) * window[n + t] +
             static_cast<std::int16_t>(pair >> 16) * window[n + t + 1];
    }
    outputs[n] = static_cast<float>(sum) * unit;
  }
}

#if ZEMBRIX_AVX2_COPIES
ZEMBRIX_AVX2_ONLY
inline __m256i load(const std::int16_t* at) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)); }

// Sixteen products a step, paired into eight sums: the even outputs from the
// samples at an output, the odd ones from those one on, put back in order at the end.
ZEMBRIX_AVX2_ONLY
void filterShortsAvx2(const std::int32_t* pairs, int tapCount, const std::int16_t* window, std::size_t count,
                      float unit, float* outputs) {
  const __m256 scale = _mm256_set1_ps(unit);
  for (std::size_t n = 0; n < count; n += filterStride) {
    __m256i even[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
    __m256i odd[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
    for (int t = 0; t < tapCount; t += 2) {
      const __m256i taps = _mm256_set1_epi32(pairs[t / 2]);
      for (std::size_t half = 0; half < 2; ++half) {
        even[half] = _mm256_add_epi32(even[half], _mm256_madd_epi16(load(window + n + 16 * half + t), taps));
        odd[half] = _mm256_add_epi32(odd[half], _mm256_madd_epi16(load(window + n + 16 * half + t + 1), taps));
      }
    }
    for (std::size_t half = 0; half < 2; ++half) {
      const __m256i low = _mm256_unpacklo_epi32(even[half], odd[half]);   // 0-3, 8-11
      const __m256i high = _mm256_unpackhi_epi32(even[half], odd[half]);  // 4-7, 12-15
      float* at = outputs + n + 16 * half;
      _mm256_storeu_ps(at, _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_permute2x128_si256(low, high, 0x20)), scale));
      _mm256_storeu_ps(at + 8, _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_permute2x128_si256(low, high, 0x31)), scale));
    }
  }
}
#endif

void filterShorts(const std::int32_t* pairs, int tapCount, const std::int16_t* window, std::size_t count, float unit,
                  float* outputs) {
#if ZEMBRIX_AVX2_COPIES
  static const bool avx2 = processorHasAvx2();
  if (avx2) return filterShortsAvx2(pairs, tapCount, window, count, unit, outputs);
#endif
  filterShortsAnyProcessor(pairs, tapCount, window, count, unit, outputs);
}

// Whether every sample lies within the limit (none is a NaN): compared as
// integers with the sign bit off, where a NaN lies above every number.
ZEMBRIX_WIDE_CLONES
bool allWithin(const float* samples, std::size_t count, float limit) {
  using WideBits = std::uint32_t __attribute__((vector_size(32)));
  constexpr std::uint32_t magnitude = 0x7FFFFFFF;
  std::uint32_t limitBits;
  std::memcpy(&limitBits, &limit, sizeof limitBits);
  WideBits largest{};
  std::size_t at = 0;
  for (; at + wideLanes <= count; at += wideLanes) {
    WideBits bits;
    std::memcpy(&bits, samples + at, sizeof bits);
    bits &= magnitude;
    largest = largest > bits ? largest : bits;
  }
  std::uint32_t worst = 0;
  for (std::size_t lane = 0; lane < wideLanes; ++lane) worst = std::max(worst, largest[lane]);
  for (; at < count; ++at) {
    std::uint32_t bits;
    std::memcpy(&bits, samples + at, sizeof bits);
    worst = std::max(worst, bits & magnitude);
  }
  return worst <= limitBits;
}

}  // namespace

std::vector<float> designInterpolationFilter(int taps, int factor, double cutoff, double inputRate) {
  int length = taps * factor;
  double centre = (length - 1) / 2.0;
  double normalised = cutoff / (inputRate * factor);  // cycles per output sample
  std::vector<double> shape(length);
  double sum = 0;
  for (int j = 0; j < length; ++j) {
    double x = j - centre;
    double sinc = x == 0 ? 2 * normalised
                         : std::sin(2 * std::numbers::pi * normalised * x) / (std::numbers::pi * x);
    shape[j] = sinc * blackman(j, length);
    sum += shape[j];
  }
  std::vector<float> prototype(length);
  for (int j = 0; j < length; ++j) prototype[j] = static_cast<float>(shape[j] * factor / sum);
  return prototype;
}

InterpolatingFilter::InterpolatingFilter(const std::vector<float>& prototype, int factor)
    : factor_(factor),
      // Whole pairs of lane groups; the taps past the prototype's stay zero.
      tapsPerPhase_((static_cast<int>(prototype.size()) / factor + 2 * lanes - 1) / (2 * lanes) * 2 * lanes),
      delay_((static_cast<double>(prototype.size()) - 1) / 2.0),
      phases_(static_cast<std::size_t>(factor * tapsPerPhase_), 0.0f),
      inputs_(static_cast<std::size_t>(tapsPerPhase_ - 1), 0.0f) {
  // Output p after input n is the sum over k of prototype[k*factor + p] * input[n - k];
  // tap j of a phase meets input n - (tapsPerPhase - 1 - j).
  for (int p = 0; p < factor_; ++p)
    for (int j = 0; j < tapsPerPhase_; ++j) {
      std::size_t k = static_cast<std::size_t>(tapsPerPhase_ - 1 - j);
      std::size_t index = k * factor_ + p;
      if (index < prototype.size()) phases_[p * tapsPerPhase_ + j] = prototype[index];
    }
}

void InterpolatingFilter::process(std::span<const float> inputs, float* outputs) {
  const std::size_t history = static_cast<std::size_t>(tapsPerPhase_ - 1);
  inputs_.insert(inputs_.end(), inputs.begin(), inputs.end());
  for (std::size_t n = 0; n < inputs.size(); ++n) {
    const float* window = &inputs_[n];  // oldest first
    for (int p = 0; p < factor_; ++p) {
      const float* taps = &phases_[p * tapsPerPhase_];
      // Four taps at a time in a vector register, two registers not to wait on each other.
      Lanes even{};
      Lanes odd{};
      for (int k = 0; k < tapsPerPhase_; k += 2 * lanes) {
        even += loadLanes(taps + k) * loadLanes(window + k);
        odd += loadLanes(taps + k + lanes) * loadLanes(window + k + lanes);
      }
      Lanes sums = even + odd;
      *outputs++ = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    }
  }
  inputs_.erase(inputs_.begin(), inputs_.end() - static_cast<std::ptrdiff_t>(history));
}

// Both senses at once: the window differs from the sync in few bits, or from
// its inverse in few (from the sync in nearly all).
ZEMBRIX_WIDE_CLONES
AudioPolarity PolaritySpotter::interval(double seconds, bool audioHigh) {
  long bits = seconds > 0 ? static_cast<long>(seconds * bitRate_ + 0.5) : 0;
  bits = std::clamp(bits, 0L, static_cast<long>(longestRunBits));
  const std::uint64_t bit = audioHigh ? 1 : 0;
  AudioPolarity found = AudioPolarity::unknown;
  for (long i = 0; i < bits; ++i) {
    window_ = ((window_ << 1) | bit) & syncMask;
    if (bitsSeen_ < syncBits && ++bitsSeen_ < syncBits) continue;
    const int differing = std::popcount(window_ ^ FrameSync);
    if (differing <= syncMaxMismatches) found = AudioPolarity::highIsOne;
    if (differing >= syncBits - syncMaxMismatches) found = AudioPolarity::lowIsOne;
  }
  return found;
}

AudioSlicer::AudioSlicer(double sampleRateHz, int bitRate, CrossingHandler onCrossing,
                         const std::atomic<bool>* pinInverted)
    : sampleRateHz_(sampleRateHz),
      bitRate_(bitRate),
      onCrossing_(std::move(onCrossing)),
      pinInverted_(pinInverted),
      filter_(designInterpolationFilter(tapsPerPhase, interpolationFactor(sampleRateHz, bitRate),
                                        cutoffHz(sampleRateHz, bitRate), sampleRateHz),
              interpolationFactor(sampleRateHz, bitRate)),
      outputPeriodSeconds_(1.0 / (sampleRateHz * filter_.factor())),
      levelsRate_(bitRate / (levelsTimeConstantBits * sampleRateHz)),
      settleSamples_(static_cast<std::uint64_t>(settleSpeed / levelsRate_)),
      firstLevelsSamples_(static_cast<std::uint64_t>(std::ceil(firstLevelsBits * sampleRateHz / bitRate))),
      shortTaps_(quantiseTaps(filter_)),
      spotter_(bitRate) {
  centred_.assign(static_cast<std::size_t>(filter_.tapsPerPhase() - 1), 0.0f);
  centredShorts_.assign(centred_.size(), 0);
}

void AudioSlicer::process(std::span<const float> samples) {
  for (std::size_t at = 0; at < samples.size(); at += blockSamples)
    processBlock(guarded(samples.subspan(at, std::min(blockSamples, samples.size() - at))));
}

// One bad sample in the level averages would stay there for good, and a sum
// past the float range gives crossing times that are not numbers.
std::span<const float> AudioSlicer::guarded(std::span<const float> samples) {
  auto good = [](float sample) { return std::abs(sample) <= badSampleLimit; };  // false for NaN too
  // Nearly every block is all good: one look at the largest is cheaper than copying.
  if (allWithin(samples.data(), samples.size(), badSampleLimit)) {
    if (!samples.empty()) lastGoodSample_ = samples.back();
    return samples;
  }
  std::uint64_t bad = 0;
  for (float sample : samples) bad += good(sample) ? 0 : 1;
  badSamples_.store(badSamples_.load(std::memory_order_relaxed) + bad, std::memory_order_relaxed);
  guarded_.resize(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (good(samples[i])) lastGoodSample_ = samples[i];
    guarded_[i] = lastGoodSample_;
  }
  return guarded_;
}

void AudioSlicer::process(std::span<const std::int16_t> samples) {
  for (std::size_t at = 0; at < samples.size(); at += blockSamples)
    processBlock(samples.subspan(at, std::min(blockSamples, samples.size() - at)));
}

void AudioSlicer::processBlock(std::span<const float> samples) {
  if (samples.empty()) return;
  lastSample_ = samples.back();
  processBlockOf(samples, centred_);
}

// 16-bit samples stay 16-bit into the filter: no float copy of the block, and
// the filter takes two products a step.
void AudioSlicer::processBlock(std::span<const std::int16_t> samples) {
  if (samples.empty()) return;
  takesShorts_ = true;
  lastShort_ = samples.back();
  processBlockOf(samples, centredShorts_);
}

template <typename Sample>
void AudioSlicer::processBlockOf(std::span<const Sample> samples, std::vector<Sample>& centredBuffer) {
  const std::size_t history = static_cast<std::size_t>(filter_.tapsPerPhase() - 1);
  const std::size_t count = samples.size();
  // Whole strides past the block, which the filter reads.
  centredBuffer.resize(history + count + 2 * filterStride);
  Sample* centred = centredBuffer.data() + history;
  for (std::size_t i = 0; i < count;) {
    if (samplesSeen_ < settleSamples_) {
      const float value = sampleValue(samples[i]);
      storeCentred(centred + i, value - settleLevels(value));
      ++i;
    } else {
      i += followLevels(samples.subspan(i), centred + i);
    }
  }
  // Detection runs after the whole block is filtered, so one threshold a block serves.
  hysteresis_ = static_cast<float>(hysteresisPerAmplitude * (high_ - low_) / 2);
  filterBlock(count);
  detect(count * static_cast<std::size_t>(filter_.factor()));
  std::copy(centredBuffer.begin() + static_cast<std::ptrdiff_t>(count),
            centredBuffer.begin() + static_cast<std::ptrdiff_t>(count + history), centredBuffer.begin());
}

void AudioSlicer::filterPhaseOf(int phase, std::size_t count, float* outputs) const {
  if (takesShorts_)
    filterShorts(&shortTaps_.pairs[static_cast<std::size_t>(phase * filter_.tapsPerPhase() / 2)],
                 filter_.tapsPerPhase(), centredShorts_.data(), count, shortTaps_.unit, outputs);
  else
    filterPhase(filter_.phaseTaps(phase), filter_.tapsPerPhase(), centred_.data(), count, outputs);
}

// Each phase of the filter runs over the whole block on its own, which keeps
// its taps in registers; the phases are then laid out in time order.
void AudioSlicer::filterBlock(std::size_t count) {
  const int factor = filter_.factor();
  const std::size_t outputs = count * static_cast<std::size_t>(factor);
  // Whole words of 64 past the outputs, which the marking of their sides reads.
  filtered_.resize(1 + outputs + std::max<std::size_t>(filterStride, 64));
  filtered_[0] = previous_;
  if (factor == 1) {
    filterPhaseOf(0, count, filtered_.data() + 1);
  } else {
    phaseOutputs_.resize(count + filterStride);
    for (int p = 0; p < factor; ++p) {
      filterPhaseOf(p, count, phaseOutputs_.data());
      for (std::size_t n = 0; n < count; ++n) filtered_[1 + n * factor + p] = phaseOutputs_[n];
    }
  }
  if (outputs > 0) previous_ = filtered_[outputs];
}

// Where, in output samples from the start, the filtered signal crosses zero
// between the output before `index` and the one at it.
double AudioSlicer::crossingAt(std::size_t index) const {
  const float before = filtered_[index];
  const float value = filtered_[index + 1];
  return static_cast<double>(outputIndex_) + static_cast<double>(index) - 1 + before / (before - value);
}

void AudioSlicer::findFirstLevel(std::size_t& at, std::size_t count) {
  const float* values = filtered_.data() + 1;
  const float hysteresis = hysteresis_;
  for (; at < count; ++at) {
    if (std::abs(values[at]) > hysteresis && hysteresis > 0) {
      levelKnown_ = true;
      audioHigh_ = values[at] > 0;
      ++at;
      return;
    }
  }
}

// A change is the first value past the threshold towards the other level; it
// is timed where the run of values on that side of zero began, which may be in
// an earlier block (then it was noted at that block's end). The sides of the
// block's values are marked first, a bit each, and the changes found in the bits.
void AudioSlicer::detect(std::size_t count) {
  const float* values = filtered_.data() + 1;  // values[-1] ends the block before
  std::size_t at = 0;
  if (!levelKnown_) findFirstLevel(at, count);
  if (levelKnown_ && count > 0) {
    sides_.resize((count + 63) / 64);
    markSides(values, count, std::max(hysteresis_, 0.0f), sides_);
  }
  while (levelKnown_ && count > 0) {
    const bool towardsHigh = !audioHigh_;
    const std::vector<std::uint64_t>& newSide = towardsHigh ? sides_.positive : sides_.negative;
    const std::size_t passed = firstSet(towardsHigh ? sides_.above : sides_.below, at, count);
    const std::size_t last = std::min(passed, count - 1);
    if (!bitSet(newSide, last)) break;  // the block ends on the old side
    const std::size_t start = last + 1 - setRunEndingAt(newSide, last);
    const bool beforeOnNewSide = towardsHigh ? values[-1] > 0 : values[-1] < 0;
    if (start > 0 || !beforeOnNewSide) candidate_ = crossingAt(start);
    if (passed == count) break;
    audioHigh_ = towardsHigh;
    found_.push_back(candidate_);
    at = passed + 1;
  }
  outputIndex_ += static_cast<std::int64_t>(count);
  handOver();
}

// The block's changes, found first in a loop of their own, which keeps the
// search free of the work each change brings; they alternate in level and
// end at the level now held.
void AudioSlicer::handOver() {
  bool audioHigh = found_.size() % 2 == 0 ? audioHigh_ : !audioHigh_;
  for (double at : found_) {
    audioHigh = !audioHigh;
    crossing((at - filter_.delayOutputSamples()) * outputPeriodSeconds_, audioHigh);
  }
  found_.clear();
}

// Moves the levels towards a sample at a rate; returns the new centre, the DC
// offset to take away. Samples on their way from one level to the other would
// pull the levels in, the more so where one level comes in short runs, so
// those close to the centre bring both in alike: a signal that turns weaker is
// followed without moving the centre.
static inline double trackLevels(double& high, double& low, float sample, double rate) {
  double centre = (high + low) / 2;
  double margin = levelMarginPerAmplitude * (high - low) / 2;
  bool near = std::abs(sample - centre) < margin;
  bool above = sample >= centre;
  // Written as selections: data bits are random, a branch on them mispredicts.
  double highTarget = near ? centre : (above ? static_cast<double>(sample) : high);
  double lowTarget = near ? centre : (above ? low : static_cast<double>(sample));
  high += (highTarget - high) * rate;
  low += (lowTarget - low) * rate;
  return (high + low) / 2;
}

// Fast at first, so a large offset settles within a few bits and what came
// before the data soon stops counting. Settling slows as it goes on, so a
// signal that starts while the levels still settle on a silence before it
// starts the settling afresh, as it does later on.
float AudioSlicer::settleLevels(float sample) {
  const double newSignalOffset = resettlePerAmplitude * (high_ - low_) / 2;
  if (samplesSeen_ >= firstLevelsSamples_ && std::abs(sample - (high_ + low_) / 2) > newSignalOffset)
    samplesSeen_ = 0;
  if (samplesSeen_++ == 0) high_ = low_ = sample;
  double rate = std::max(levelsRate_, std::min(1.0, settleSpeed / static_cast<double>(samplesSeen_)));
  return static_cast<float>(trackLevels(high_, low_, sample, rate));
}

// Then the slow rate alone. The levels move by a few ten-thousandths of the
// distance to a sample, so a group of samples is weighed against the levels at
// its start and their pulls added: the group is one step, and vector lanes
// take its samples side by side. Returns the samples taken: all of them, or
// those up to a group that starts the settling again.
template <typename Sample>
[[gnu::always_inline]] inline std::size_t AudioSlicer::followLevelsOf(std::span<const Sample> samples, Sample* centred) {
  using WideMask = int __attribute__((vector_size(32)));
  constexpr std::size_t group = 8 * wideLanes;
  double high = high_;
  double low = low_;
  for (std::size_t start = 0; start < samples.size(); start += group) {
    const float centre = static_cast<float>((high + low) / 2);
    const float margin = static_cast<float>(levelMarginPerAmplitude * (high - low) / 2);
    const float newSignalOffset = static_cast<float>(resettlePerAmplitude * (high - low) / 2);
    const float groupHigh = static_cast<float>(high);
    const float groupLow = static_cast<float>(low);
    const std::size_t end = std::min(samples.size(), start + group);
    // Whole vectors, then the last few samples one lane at a time.
    const std::size_t wholeEnd = start + (end - start) / wideLanes * wideLanes;
    WideMask farFromCentre{};
    Wide highPull{};
    Wide lowPull{};
    for (std::size_t at = start; at < wholeEnd; at += wideLanes) {
      Wide sample;
      loadSamples(sample, samples.data() + at);
      const Wide offset = sample - centre;
      const Wide distance = offset < 0 ? -offset : offset;
      const WideMask near = distance < margin;
      const WideMask above = offset >= 0;
      farFromCentre |= distance > newSignalOffset;
      highPull += near ? centre - groupHigh : (above ? sample - groupHigh : Wide{});
      lowPull += near ? centre - groupLow : (above ? Wide{} : sample - groupLow);
      storeCentred(centred + at, offset);
    }
    float highTail = 0;
    float lowTail = 0;
    bool farTail = false;
    for (std::size_t at = wholeEnd; at < end; ++at) {
      const float sample = sampleValue(samples[at]);
      const float offset = sample - centre;
      const float distance = std::abs(offset);
      const bool near = distance < margin;
      farTail |= distance > newSignalOffset;
      highTail += near ? centre - groupHigh : (offset >= 0 ? sample - groupHigh : 0.0f);
      lowTail += near ? centre - groupLow : (offset >= 0 ? 0.0f : sample - groupLow);
      storeCentred(centred + at, offset);
    }
    high += levelsRate_ * (laneSum(highPull) + highTail);
    low += levelsRate_ * (laneSum(lowPull) + lowTail);
    if (farTail || anySet(farFromCentre)) {
      samplesSeen_ = 0;
      return end;
    }
  }
  high_ = high;
  low_ = low;
  samplesSeen_ += samples.size();
  return samples.size();
}

ZEMBRIX_WIDE_CLONES
std::size_t AudioSlicer::followLevels(std::span<const float> samples, float* centred) {
  return followLevelsOf(samples, centred);
}

ZEMBRIX_WIDE_CLONES
std::size_t AudioSlicer::followLevels(std::span<const std::int16_t> samples, std::int16_t* centred) {
  return followLevelsOf(samples, centred);
}

void AudioSlicer::crossing(double timeSeconds, bool audioHigh) {
  if (haveLastCrossing_)
    watchPolarity(spotter_.interval(timeSeconds - lastCrossingSeconds_, !audioHigh));
  haveLastCrossing_ = true;
  lastCrossingSeconds_ = timeSeconds;
  Crossing crossing{timeSeconds, audioHigh};
  if (polarity_ != AudioPolarity::unknown) {
    emit(crossing, polarity_);
    return;
  }
  held_.push_back(crossing);
  if (held_.size() > heldLimit) {
    emit(held_.front(), AudioPolarity::highIsOne);
    held_.pop_front();
  }
}

void AudioSlicer::watchPolarity(AudioPolarity seen) {
  if (seen == AudioPolarity::unknown) return;
  if (polarity_ == AudioPolarity::unknown) {
    polarity_ = seen;
    for (const Crossing& held : held_) emit(held, polarity_);
    held_.clear();
    return;
  }
  oppositeSyncs_ = seen == polarity_ ? 0 : oppositeSyncs_ + 1;
  if (oppositeSyncs_ >= oppositeSyncsToFlip) {
    polarity_ = seen;
    oppositeSyncs_ = 0;
  }
}

void AudioSlicer::emit(const Crossing& crossing, AudioPolarity polarity) {
  bool bitAfter = crossing.audioHigh == (polarity == AudioPolarity::highIsOne);
  // The slicer owns the audio's polarity (seen at the first sync); the decoder reads the pin right and never flips it.
  bool inverted = pinInverted_ && pinInverted_->load(std::memory_order_relaxed);
  onCrossing_(crossing.timeSeconds, pinLevelDuring(bitAfter, bitRate_, inverted));
}

// The end of the input closes the run under way, no later than data would
// have closed it: a longer run is the signal gone quiet at that level.
void AudioSlicer::closeLastRun() {
  if (!haveLastCrossing_ || lastRunClosed_) return;
  lastRunClosed_ = true;
  // The flushed tail may hold crossings past where the input ended: the run
  // then closes no earlier than its last crossing.
  const double inputEndSeconds =
      std::max(static_cast<double>(inputEndOutputs_) * outputPeriodSeconds_, lastCrossingSeconds_);
  const double endSeconds =
      std::min(inputEndSeconds, lastCrossingSeconds_ + static_cast<double>(longestRunBits) / bitRate_);
  audioHigh_ = !audioHigh_;
  crossing(endSeconds, audioHigh_);
}

// The filter still holds the input's last stretch, as long as its delay: the
// last sample, held, brings it out, and the input ends where it did.
void AudioSlicer::flushFilter() {
  if (flushed_) return;
  flushed_ = true;
  inputEndOutputs_ = outputIndex_;
  const auto held = static_cast<std::size_t>(std::ceil(filter_.delayOutputSamples() / filter_.factor())) + 1;
  if (takesShorts_) {
    processBlock(std::span<const std::int16_t>(std::vector<std::int16_t>(held, lastShort_)));
  } else {
    processBlock(std::span<const float>(std::vector<float>(held, lastSample_)));
  }
}

void AudioSlicer::finish() {
  flushFilter();
  closeLastRun();
  for (const Crossing& held : held_) emit(held, AudioPolarity::highIsOne);
  held_.clear();
}

}  // namespace zembrix
