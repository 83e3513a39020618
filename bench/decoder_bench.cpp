// Decoder speed on generated edge samples: frames per second of wall time
// against the 33 frames per second a 9600 bit/s control channel sends.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "decode/control_channel_decoder.h"
#include "synth/edge_synth.h"
#include "synth/frame_synth.h"

namespace zembrix {
namespace {

std::vector<std::uint16_t> generatedSamples(int bitRate, int frameCount) {
  std::mt19937 random(1);
  std::vector<SynthFrame> frames;
  for (int i = 0; i < frameCount; ++i) {
    frames.push_back({static_cast<std::uint32_t>(random() & 0x0FFFFFFF),
                      static_cast<std::uint32_t>(random() & 0x0FFFFFFF)});
  }
  return synthEdgeSamples(synthFrameBits(frames, SiteKind::standard), {bitRate, 150.0, false});
}

void decodeEdgeSamples(benchmark::State& state) {
  const int bitRate = static_cast<int>(state.range(0));
  constexpr int frameCount = 2000;
  const std::vector<std::uint16_t> samples = generatedSamples(bitRate, frameCount);
  std::uint64_t good = 0;
  for (auto _ : state) {
    ControlChannelDecoder decoder(bitRate, [&good](const ControlMessage& m) { good += !m.hasErrors; },
                                  MaskMode::automatic);
    for (std::uint16_t sample : samples) decoder.processSample(sample);
    benchmark::DoNotOptimize(decoder.framesAccepted());
  }
  benchmark::DoNotOptimize(good);
  const double signalSeconds = frameCount * 288.0 / bitRate;
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(samples.size()));
  state.counters["x_real_time"] =
      benchmark::Counter(signalSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(decodeEdgeSamples)->Arg(9600)->Arg(4800)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zembrix
