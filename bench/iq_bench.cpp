// The IQ control channel's speed: 2.4 MS/s of cu8 with the control channel
// 700 kHz off the centre, from bytes to slicer audio, against real time.
#include <benchmark/benchmark.h>

#include <vector>

#include "doubles/audio_signal.h"
#include "doubles/iq_signal.h"
#include "doubles/random_frames.h"
#include "iq/control_channel_chain.h"
#include "iq/iq_audio_source.h"
#include "doubles/memory_iq_bytes.h"
#include "pipeline/iq_receiver.h"
#include "synth/frame_synth.h"

namespace zembrix {
namespace {

constexpr double spanRateHz = 2'400'000;
constexpr double centreHz = 851'000'000;
constexpr double offsetHz = -700'000;

const std::vector<std::uint8_t>& twoSecondsOfSpan() {
  static const std::vector<std::uint8_t> bytes = [] {
    BitVector bits = synthFrameBits(testing::randomFrames(66, 5), SiteKind::standard);
    testing::AudioSignalOptions audio;
    audio.amplitude = 1;
    testing::IqSignalOptions signal;
    signal.rateHz = spanRateHz;
    signal.offsetHz = offsetHz + 2500;
    signal.noiseRms = 0.05;
    return testing::cu8Bytes(testing::fmModulate(testing::nrzAudio(std::vector<int>(bits.begin(), bits.end()), audio), 48000, signal));
  }();
  return bytes;
}

// Bytes in, slicer audio out, as the tracker reads it.
void iqControlChannel(benchmark::State& state) {
  const std::vector<std::uint8_t>& bytes = twoSecondsOfSpan();
  std::vector<float> audio(4096);
  for (auto _ : state) {
    IqAudioSource source(std::make_unique<testing::MemoryIqBytes>(bytes), IqFormat::cu8, IqSpan{spanRateHz, centreHz},
                         centreHz + offsetHz);
    while (!source.atEnd()) benchmark::DoNotOptimize(source.read(audio));
  }
  const double seconds = static_cast<double>(bytes.size() / 2) / spanRateHz;
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size() / 2));
  state.counters["x_real_time"] =
      benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(iqControlChannel)->Unit(benchmark::kMillisecond);

class DiscardedSamples : public SampleOutput {
 public:
  void write(std::span<const std::int16_t> samples) override { benchmark::DoNotOptimize(samples.data()); }
};

// The same with TRACKSCAN=IQ following one voice channel in the span.
void iqControlChannelAndOneVoiceChannel(benchmark::State& state) {
  const std::vector<std::uint8_t>& bytes = twoSecondsOfSpan();
  std::vector<float> audio(4096);
  for (auto _ : state) {
    IqAudioSource source(std::make_unique<testing::MemoryIqBytes>(bytes), IqFormat::cu8, IqSpan{spanRateHz, centreHz},
                         centreHz + offsetHz);
    IqReceiver receiver(source.span(), [&source] { return source.afc().errorPpm; }, std::make_unique<DiscardedSamples>());
    receiver.tuneTo(centreHz + 312'500);
    source.blocks().add(&receiver);
    while (!source.atEnd()) benchmark::DoNotOptimize(source.read(audio));
    source.blocks().remove(&receiver);
  }
  const double seconds = static_cast<double>(bytes.size() / 2) / spanRateHz;
  state.counters["x_real_time"] =
      benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(iqControlChannelAndOneVoiceChannel)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zembrix
