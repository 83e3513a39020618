// What recording a busy site costs: 600 s of a scene with calls on one
// channel (the followed receiver's) or four channels at once (2 to 10 s each, 0.5 to 3 s apart, a new caller now and
// then), each channel's audio fed in 20 ms blocks as its demodulator would,
// cut, decimated to the file's rate, filtered, encoded and written with the
// metadata. The CPU counted is
// the whole process's, the writer's thread included; the feed waits for the
// writer once a simulated second, as it is fed far faster than live.
#include <benchmark/benchmark.h>

#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "record/call_recorder.h"

namespace zembrix {
namespace {

constexpr int rateHz = voiceFeedRateHz;
constexpr std::size_t blockSamples = rateHz / 50;
constexpr std::int64_t sceneMs = 600'000;
constexpr std::int64_t startMs = 1'766'552'400'000;

double processCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Ten seconds of a voice-like tone with noise, sliced for every block.
std::vector<std::int16_t> voiceLoop() {
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0, 1500);
  std::vector<std::int16_t> loop(static_cast<std::size_t>(rateHz) * 10);
  for (std::size_t i = 0; i < loop.size(); ++i) {
    double t = static_cast<double>(i) / rateHz;
    double voice = 6000 * std::sin(2 * 3.14159265 * (500 + 200 * std::sin(3 * t)) * t);
    loop[i] = static_cast<std::int16_t>(voice + noise(random));
  }
  return loop;
}

TrackerEvent callStart(std::int64_t channel, std::int64_t target) {
  return {EventKind::callStart,
          {{"channel", channel},
           {"frequency", std::string("851.0125")},
           {"kind", std::string("group")},
           {"emergency", false},
           {"patch", false},
           {"target", target},
           {"target_title", std::string("Police North")},
           {"caller", target + 1000},
           {"caller_title", std::string("Unit")}}};
}

struct ChannelState {
  bool inCall = false;
  std::int64_t nextChangeMs = 0;
  std::int64_t target = 0;
  std::size_t loopAt = 0;
};

void BM_RecordBusySixHundredSeconds(benchmark::State& state) {
  const auto format = static_cast<RecordingFormat>(state.range(0));
  const auto channels = static_cast<std::uint16_t>(state.range(1));
  const auto fileRateHz = static_cast<int>(state.range(2));
  const std::vector<std::int16_t> loop = voiceLoop();
  const std::string folder = std::filesystem::temp_directory_path() / "zembrix-recording-bench";
  const std::string line;
  double cpuSeconds = 0;
  std::size_t recordings = 0;
  std::uint64_t dropped = 0;
  for (auto _ : state) {
    std::filesystem::remove_all(folder);
    double cpuBefore = processCpuSeconds();
    {
      CallRecorderOptions options;
      options.files.folder = folder;
      options.files.format = format;
      options.files.fileRateHz = fileRateHz;
      CallRecorder recorder(options);
      recorder.onRecorded([&](const RecordedCall&) { ++recordings; });
      std::mt19937 random(11);
      std::uniform_int_distribution<std::int64_t> callMs(2000, 10000), gapMs(500, 3000), group(100, 400);
      std::vector<ChannelState> channel(channels + 2);
      auto deliver = [&](const TrackerEvent& event, std::int64_t ms) {
        recorder.deliver(StampedEvent{event, startMs + ms, 5, line});
      };
      for (std::int64_t ms = 0; ms < sceneMs; ms += 20) {
        // Fed far faster than live, the queue would overflow: each second waits for the writer.
        if (ms % 1000 == 0) recorder.waitUntilWritten();
        for (std::uint16_t lcn = 2; lcn < channels + 2; ++lcn) {
          ChannelState& on = channel[lcn];
          if (ms >= on.nextChangeMs) {
            if (on.inCall) {
              deliver({EventKind::callEnd, {{"channel", std::int64_t{lcn}}, {"target", on.target}}}, ms);
              on.nextChangeMs = ms + gapMs(random);
            } else {
              on.target = group(random);
              deliver(callStart(lcn, on.target), ms);
              on.nextChangeMs = ms + callMs(random);
            }
            on.inCall = !on.inCall;
          }
          if (!on.inCall) continue;
          if (on.loopAt + blockSamples > loop.size()) on.loopAt = 0;
          recorder.audio(lcn, std::span(loop).subspan(on.loopAt, blockSamples));
          on.loopAt += blockSamples;
        }
      }
      recorder.closeAll();
      dropped += recorder.dropped();
    }
    cpuSeconds += processCpuSeconds() - cpuBefore;
  }
  std::filesystem::remove_all(folder);
  state.counters["cpu_s_per_600s"] = cpuSeconds / static_cast<double>(state.iterations());
  state.counters["dropped_blocks"] = static_cast<double>(dropped);
  state.counters["recordings"] = static_cast<double>(recordings) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RecordBusySixHundredSeconds)
    ->ArgNames({"format", "channels", "rate"})
    ->ArgsProduct({{static_cast<int>(RecordingFormat::opus), static_cast<int>(RecordingFormat::flac),
                    static_cast<int>(RecordingFormat::wav)},
                   {1, 4},
                   {recordingFileRatesHz[0], recordingFileRatesHz[1], recordingFileRatesHz[2]}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
}  // namespace zembrix
