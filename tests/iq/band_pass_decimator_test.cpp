#include "iq/band_pass_decimator.h"

#include <gtest/gtest.h>
#include <liquid/liquid.h>

#include <random>

namespace zembrix {
namespace {

std::vector<IqSample> randomSamples(std::size_t count, std::mt19937& random) {
  std::uniform_real_distribution<float> value(-1, 1);
  std::vector<IqSample> samples(count);
  for (IqSample& sample : samples) sample = {value(random), value(random)};
  return samples;
}

// liquid's own decimator, sample by sample, is the reference.
std::vector<IqSample> liquidDecimated(std::vector<IqSample> taps, unsigned factor, std::vector<IqSample> input) {
  firdecim_cccf reference = firdecim_cccf_create(factor, taps.data(), static_cast<unsigned>(taps.size()));
  std::vector<IqSample> output(input.size() / factor);
  firdecim_cccf_execute_block(reference, input.data(), static_cast<unsigned>(output.size()), output.data());
  firdecim_cccf_destroy(reference);
  return output;
}

TEST(BandPassDecimatorTest, GivesWhatLiquidsDecimatorGivesWhateverTheBlocks) {
  struct Case {
    std::size_t taps;
    unsigned factor;
    std::size_t block;
  };
  const Case cases[] = {{155, 25, 32768}, {37, 3, 1}, {2, 2, 7}, {61, 10, 4097}, {8, 21, 1000}};
  std::mt19937 random(11);
  for (const Case& c : cases) {
    const std::vector<IqSample> taps = randomSamples(c.taps, random);
    const std::vector<IqSample> input = randomSamples(c.factor * 600 + c.factor / 2, random);
    BandPassDecimator decimator(taps, c.factor);
    std::vector<IqSample> output;
    for (std::size_t at = 0; at < input.size(); at += c.block)
      decimator.process(std::span(input).subspan(at, std::min(c.block, input.size() - at)), output);
    const std::vector<IqSample> expected = liquidDecimated(taps, c.factor, input);
    // Its last output needs only the first sample of a step, which liquid's whole-step block leaves out.
    ASSERT_EQ(output.size(), expected.size() + (input.size() % c.factor ? 1 : 0)) << c.taps << " taps";
    for (std::size_t i = 0; i < expected.size(); ++i)
      ASSERT_LT(std::abs(output[i] - expected[i]), 1e-4f * std::sqrt(static_cast<float>(c.taps)))
          << c.taps << " taps, factor " << c.factor << ", block " << c.block << ", output " << i;
  }
}

}  // namespace
}  // namespace zembrix
