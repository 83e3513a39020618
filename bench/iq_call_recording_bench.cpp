// Recording the calls of a 2.4 MS/s span: the CPU that four simultaneous
// calls add on top of decoding the control channel, as a share of one core.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "iq/control_channel_chain.h"
#include "pipeline/iq_call_recording.h"
#include "synth/iq_synth.h"
#include "synth/message_words.h"

namespace zembrix {
namespace {

constexpr double rateHz = 2'400'000;
constexpr std::size_t blockSamples = 32768;  // as the IQ input reads it

IqSynthOptions spanPlan() {
  IqSynthOptions options;
  options.sampleRateHz = rateHz;
  options.controlHz = options.centreHz - 400'000;
  options.snrDb = 20;
  return options;
}

// Two seconds of a span whose channels 2 to 5 all carry calls.
const std::vector<std::complex<float>>& busySpan() {
  static const std::vector<std::complex<float>> span = [] {
    auto frameAt = [](std::uint64_t i) {
      return SynthFrame{groupAssignmentWord(2 + i % 4, 100), groupAssignmentWord(2 + (i + 2) % 4, 200)};
    };
    SynthIqStream stream(frameAt, 68, SiteKind::standard, AudioSynthOptions{}, spanPlan());
    std::vector<std::complex<float>> samples;
    for (auto block = stream.next(); !block.empty(); block = stream.next()) samples.insert(samples.end(), block.begin(), block.end());
    return samples;
  }();
  return span;
}

TrackerEvent callStart(std::uint32_t channel) {
  char frequency[16];
  std::snprintf(frequency, sizeof frequency, "%.4f", channelFrequencyHz(channel, spanPlan()) / 1e6);
  return {EventKind::callStart, {{"channel", std::int64_t{channel}}, {"frequency", std::string(frequency)}}};
}

// The control channel alone (0) and with calls recorded; per cent of one
// core at real speed is 100 / x_real_time.
void spanWithRecordedCalls(benchmark::State& state) {
  const auto calls = static_cast<std::uint32_t>(state.range(0));
  const auto& span = busySpan();
  const IqSynthOptions plan = spanPlan();
  const IqSpan iqSpan{rateHz, plan.centreHz};
  std::uint64_t audioSamples = 0;
  ControlChannelChain control(iqSpan, plan.controlHz, [&](std::span<const float> audio) { audioSamples += audio.size(); });
  IqBlockFanOut blocks;
  blocks.add(&control);
  IqCallRecording recording(
      blocks, iqSpan, [&](std::uint16_t, std::span<const std::int16_t> audio) { audioSamples += audio.size(); },
      [] { return 0.0; });
  const std::string line;
  for (std::uint32_t channel = 2; channel < 2 + calls; ++channel) {
    const TrackerEvent event = callStart(channel);
    recording.deliver(StampedEvent{event, 0, 5, line});
  }
  for (auto _ : state) {
    for (std::size_t start = 0; start + blockSamples <= span.size(); start += blockSamples)
      blocks.hand(std::span(span).subspan(start, blockSamples));
  }
  benchmark::DoNotOptimize(audioSamples);
  const double seconds = static_cast<double>(span.size() / blockSamples * blockSamples) / rateHz;
  state.counters["x_real_time"] =
      benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(spanWithRecordedCalls)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zembrix
