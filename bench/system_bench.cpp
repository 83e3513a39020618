// Dispatch and the followed system together: messages per second of a busy
// scene, decoded beforehand, through the mask hold-back and the dispatcher
// into a real system (channel table, ID lists, call following, detail log,
// screen grid), against the 66 a 9600 bit/s control channel sends. With
// pageLog:1 every affiliation and patch event is also written through to the
// page log file.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "decode/control_channel_decoder.h"
#include "pipeline/recording_follower.h"
#include "synth/edge_synth.h"
#include "synth/frame_synth.h"
#include "synth/scenes.h"

namespace zembrix {
namespace {

constexpr double sceneSeconds = 60;

// The busy scene's messages as the decoder hands them over, each with the
// time of its frame.
std::vector<TimedMessage> decodedBusyScene() {
  std::vector<SynthFrame> frames = framesForSeconds(findScene("busy")->frames, sceneSeconds, 9600);
  appendClosingFrames(frames);
  std::vector<TimedMessage> messages;
  const double messageSeconds = synthFrameLength / 9600.0 / 2;
  ControlChannelDecoder decoder(
      9600,
      [&](const ControlMessage& m) { messages.push_back({static_cast<double>(messages.size()) * messageSeconds, m}); },
      MaskMode::none);
  for (std::uint16_t sample : synthEdgeSamples(synthFrameBits(frames, SiteKind::standard), {})) {
    decoder.processSample(sample);
  }
  decoder.finish();
  return messages;
}

// The site logs its affiliations and patches to the detail log, and to the
// page log as well when asked.
std::filesystem::path siteFolder(bool pageLog) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("zembrix-system-bench-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "0005Sys.txt") << "Busy Site\nPLAN=8\nDISPOSITION=" << (pageLog ? "abpb" : "asps") << "\n";
  return folder;
}

void followBusyScene(benchmark::State& state) {
  const std::vector<TimedMessage> messages = decodedBusyScene();
  const std::filesystem::path folder = siteFolder(state.range(0) != 0);
  {
    RecordingFollower follower(folder.string(), MaskMode::none, 1700000000);
    double offsetSeconds = 0;
    for (auto _ : state) {
      for (TimedMessage timed : messages) {
        timed.seconds += offsetSeconds;
        follower.accept(timed);
      }
      offsetSeconds += sceneSeconds;
    }
    const std::optional<FollowedSystemSummary> summary = follower.summary();
    state.counters["channels"] = summary ? static_cast<double>(summary->channels.size()) : 0;
    state.counters["radios"] = summary ? static_cast<double>(summary->radios) : 0;
    state.counters["groups"] = summary ? static_cast<double>(summary->groups) : 0;
    follower.finish();
  }
  std::filesystem::remove_all(folder);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(messages.size()));
}

BENCHMARK(followBusyScene)->ArgName("pageLog")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zembrix
