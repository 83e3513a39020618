// Raw and float audio into the slicer: any samples, non-finite and extreme
// ones included, at any of the rates in use, give crossings at finite times
// that never go back and lie within the audio (give or take a few samples), and
// every bad float sample is counted.
#include <cmath>
#include <cstring>
#include <vector>

#include "decode/audio_slicer.h"
#include "fuzz_support.h"

namespace zembrix::fuzzing {
namespace {

constexpr double ratesHz[] = {8000, 11025, 12500, 22050, 44100, 48000, 96000, 192000};

template <class Sample>
std::vector<Sample> samplesOf(const std::uint8_t* data, std::size_t size) {
  std::vector<Sample> samples(size / sizeof(Sample));
  if (!samples.empty()) std::memcpy(samples.data(), data, samples.size() * sizeof(Sample));
  return samples;
}

bool isBad(float sample) { return !(std::fabs(sample) <= AudioSlicer::badSampleLimit); }

}  // namespace
}  // namespace zembrix::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zembrix;
  using namespace zembrix::fuzzing;
  if (size < 2) return 0;
  const bool asFloat = (data[0] & 1) != 0;
  const int bitRate = (data[0] & 2) != 0 ? 4800 : 9600;
  const double rateHz = ratesHz[(data[0] >> 2) % std::size(ratesHz)];
  // The second byte cuts the audio into blocks, so block edges fall anywhere.
  const std::size_t block = 1 + data[1] * 4u;
  data += 2;
  size -= 2;

  // The filter starts from silence, so its first crossings may be placed up to
  // its delay, half its 32 taps a phase, before the first sample.
  double lastTime = -16.0 / rateHz;
  std::size_t crossings = 0;
  survivesOrStopsCleanly([&] {
    AudioSlicer slicer(rateHz, bitRate, [&](double timeSeconds, bool) {
      require(std::isfinite(timeSeconds) && timeSeconds >= lastTime, "a crossing at a bad or earlier time");
      lastTime = timeSeconds;
      ++crossings;
    });
    std::size_t count = 0;
    std::uint64_t bad = 0;
    if (asFloat) {
      std::vector<float> samples = samplesOf<float>(data, size);
      for (float s : samples) bad += isBad(s) ? 1 : 0;
      for (std::size_t at = 0; at < samples.size(); at += block)
        slicer.process(std::span<const float>(samples).subspan(at, std::min(block, samples.size() - at)));
      count = samples.size();
    } else {
      std::vector<std::int16_t> samples = samplesOf<std::int16_t>(data, size);
      for (std::size_t at = 0; at < samples.size(); at += block)
        slicer.process(std::span<const std::int16_t>(samples).subspan(at, std::min(block, samples.size() - at)));
      count = samples.size();
    }
    slicer.finish();
    require(slicer.badSamples() == bad, "bad samples miscounted");
    // The filter's delay puts the last crossings a little after the last sample.
    require(lastTime <= count / rateHz + 0.05, "a crossing after the end of the audio");
    require(crossings <= count * static_cast<std::size_t>(slicer.upsamplingFactor()) + 1, "more crossings than samples");
  });
  return 0;
}
