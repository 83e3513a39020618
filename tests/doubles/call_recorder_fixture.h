// A call recorder in a folder of the test's own, driven by stamped events and
// per-channel tones the test feeds in 20 ms blocks.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "doubles/ids_test_files.h"
#include "doubles/recorded_audio.h"
#include "doubles/recording_event_sink.h"
#include "record/call_recorder.h"

namespace zembrix::testing {

inline constexpr std::int64_t sceneStartMs = 1766553000000;
inline constexpr std::size_t blockSamples = voiceRateHz / 50;

inline TrackerEvent callStartEvent(std::int64_t channel, std::int64_t target, std::int64_t caller = 0,
                                   const char* kind = "group", bool emergency = false, bool patch = false) {
  return {EventKind::callStart,
          {{"channel", channel},
           {"frequency", std::string("852.0125")},
           {"kind", std::string(kind)},
           {"emergency", emergency},
           {"patch", patch},
           {"target", target},
           {"target_title", std::string("Fire Dispatch")},
           {"caller", caller},
           {"caller_title", std::string(caller ? "Engine 7" : "")}}};
}
inline TrackerEvent callEndEvent(std::int64_t channel, std::int64_t target) {
  return {EventKind::callEnd, {{"channel", channel}, {"target", target}, {"reason", std::string("ended")}}};
}
inline TrackerEvent callerChangeEvent(std::int64_t channel, std::int64_t caller) {
  return {EventKind::callerChange, {{"channel", channel}, {"caller", caller}, {"caller_title", std::string("?")}}};
}
inline TrackerEvent followedCallEvent(std::int64_t channel) {
  return {EventKind::followedCall, {{"channel", channel}}};
}

inline std::string wholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A recorder that keeps every call of a scene as a WAV under folder, however
// short, and the calls as it tells of them.
struct SceneRecorder {
  static CallRecorderOptions optionsFor(const std::string& folder) {
    CallRecorderOptions options;
    options.files.folder = folder;
    options.files.format = RecordingFormat::wav;
    options.files.minSamples = 0;
    return options;
  }

  explicit SceneRecorder(const std::string& folder) : recorder(optionsFor(folder)) {
    recorder.onRecorded([this](const RecordedCall& call) { recorded.push_back(call); });
  }

  CallRecorder recorder;
  std::vector<RecordedCall> recorded;
};

class CallRecorderFixture : public ::testing::Test {
 protected:
  CallRecorderOptions options(RecordingFormat format = RecordingFormat::wav) const {
    CallRecorderOptions chosen;
    chosen.files.folder = dir.folder();
    chosen.files.format = format;
    chosen.files.minSamples = voiceRateHz / 2;
    return chosen;
  }
  void start(const CallRecorderOptions& chosen, TargetLookup lookup = {}) {
    recorder = std::make_unique<CallRecorder>(chosen, std::move(lookup));
    recorder->onRecorded([this](const RecordedCall& call) { finished.push_back(call); });
    recorder->publishTo(&told);
  }
  void event(std::int64_t ms, const TrackerEvent& tracked, std::uint16_t system = 5) {
    const std::string line;
    recorder->deliver(StampedEvent{tracked, sceneStartMs + ms, system, line});
  }
  // Seconds of the channel's tone on its own feed, or on the followed receiver's (channel 0).
  void feed(std::uint16_t channel, double hz, double seconds) {
    auto count = static_cast<std::size_t>(seconds * voiceRateHz + 0.5);
    std::size_t& at = fed[channel];
    for (std::size_t done = 0; done < count; done += blockSamples) {
      std::vector<std::int16_t> block = tone(hz, std::min(blockSamples, count - done), at);
      at += block.size();
      if (channel == 0) {
        recorder->followedAudio(block);
      } else {
        recorder->audio(channel, block);
      }
    }
  }
  // The recordings finished so far, as the callbacks got them.
  const std::vector<RecordedCall>& settle() {
    recorder->waitUntilWritten();
    recorder->handOnFinished();
    return finished;
  }
  std::vector<std::string> notices() { return recorder->takeNotices(); }

  IdsTempDir dir;
  RecordingEventSink told;
  std::vector<RecordedCall> finished;
  std::map<std::uint16_t, std::size_t> fed;
  std::unique_ptr<CallRecorder> recorder;  // last: it goes first
};

}  // namespace zembrix::testing
