// A voice channel's audio from a 2.4 MS/s span: seconds of signal per second
// of one core, for one channel and for four followed at once.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "iq/voice_channel.h"
#include "synth/iq_synth.h"
#include "synth/message_words.h"

namespace zembrix {
namespace {

constexpr double rateHz = 2'400'000;

// A second of a span whose channels 2 to 5 all carry calls.
const std::vector<std::complex<float>>& busySpan() {
  static const std::vector<std::complex<float>> span = [] {
    IqSynthOptions options;
    options.sampleRateHz = rateHz;
    options.controlHz = options.centreHz - 400'000;
    options.snrDb = 20;
    auto frameAt = [](std::uint64_t i) {
      return SynthFrame{groupAssignmentWord(2 + i % 4, 100), groupAssignmentWord(2 + (i + 2) % 4, 200)};
    };
    SynthIqStream stream(frameAt, 34, SiteKind::standard, AudioSynthOptions{}, options);
    std::vector<std::complex<float>> samples;
    for (auto block = stream.next(); !block.empty(); block = stream.next()) samples.insert(samples.end(), block.begin(), block.end());
    return samples;
  }();
  return span;
}

void demodulateVoiceChannels(benchmark::State& state) {
  const auto channels = static_cast<std::uint32_t>(state.range(0));
  const auto& span = busySpan();
  IqSynthOptions plan;
  plan.controlHz = plan.centreHz - 400'000;
  std::uint64_t audioSamples = 0;
  std::vector<std::unique_ptr<VoiceChannelDemod>> demods;
  for (std::uint32_t i = 0; i < channels; ++i) {
    demods.push_back(std::make_unique<VoiceChannelDemod>(VoiceChannelOptions{rateHz, plan.centreHz, 12'500},
                                                         [&](std::span<const std::int16_t> a) { audioSamples += a.size(); }));
    demods.back()->tune(channelFrequencyHz(2 + i, plan));
  }
  constexpr std::size_t block = 16384;  // as an rtl_sdr pipe hands it over
  for (auto _ : state) {
    for (std::size_t start = 0; start + block <= span.size(); start += block)
      for (auto& demod : demods) demod->process(std::span(span).subspan(start, block));
  }
  benchmark::DoNotOptimize(audioSamples);
  const double seconds = static_cast<double>(span.size() / block * block) / rateHz;
  state.counters["x_real_time"] =
      benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(demodulateVoiceChannels)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void parkedVoiceChannel(benchmark::State& state) {
  const auto& span = busySpan();
  std::uint64_t audioSamples = 0;
  VoiceChannelDemod demod({rateHz, 851'000'000, 12'500}, [&](std::span<const std::int16_t> a) { audioSamples += a.size(); });
  constexpr std::size_t block = 16384;
  for (auto _ : state)
    for (std::size_t start = 0; start + block <= span.size(); start += block) demod.process(std::span(span).subspan(start, block));
  benchmark::DoNotOptimize(audioSamples);
  const double seconds = static_cast<double>(span.size() / block * block) / rateHz;
  state.counters["x_real_time"] =
      benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(parkedVoiceChannel)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zembrix
