// A finished recording as the recorder leaves it, made by the test itself: a
// WAV of a tone through libsndfile, an AAC stand-in beside it for the
// servers that take AAC, and its metadata file with trunk-recorder's fields.
#pragma once

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "record/recorded_call.h"

namespace zembrix::testing {

inline void writeToneWav(const std::string& path, double seconds, int rateHz = 8000) {
  SF_INFO info{};
  info.samplerate = rateHz;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  std::vector<short> samples(static_cast<std::size_t>(seconds * rateHz));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<short>(8000 * std::sin(2 * M_PI * 1000.0 * static_cast<double>(i) / rateHz));
  }
  sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(file);
}

// calls/0005/2026/12/24/<start>-<target>.wav and .json (and .m4a) under folder.
inline RecordedCall writeRecordedCall(const std::string& folder, std::int64_t start = 1798089000,
                                      std::uint32_t target = 100, double seconds = 3.0) {
  const std::string day = folder + "/calls/0005/2026/12/24";
  std::filesystem::create_directories(day);
  const std::string stem = day + "/" + std::to_string(start) + "-" + std::to_string(target);
  writeToneWav(stem + ".wav", seconds);
  std::ofstream(stem + ".m4a") << "AAC stand-in: the servers' doubles do not decode it";
  RecordedCall call;
  call.audioPath = stem + ".wav";
  call.metadataPath = stem + ".json";
  call.audioType = "wav";
  call.system = "0005";
  call.startTime = start;
  call.stopTime = start + static_cast<std::int64_t>(seconds);
  call.lengthSeconds = seconds;
  call.frequencyHz = 851012500;
  call.target = target;
  call.targetTitle = "Fire Dispatch";
  call.targetTag = "Fire";
  call.sources = {{1234, 0.0, false}, {1235, 1.5, false}};
  call.patchedTargets = {400};
  std::ofstream(call.metadataPath)
      << "{\"freq\":851012500,\"start_time\":" << start << ",\"stop_time\":" << call.stopTime
      << ",\"call_length\":" << seconds << ",\"talkgroup\":" << target
      << ",\"talkgroup_tag\":\"Fire Dispatch\",\"talkgroup_description\":\"Fire\",\"emergency\":0,"
         "\"audio_type\":\"analog\",\"srcList\":[{\"src\":1234,\"time\":"
      << start << ",\"pos\":0.0,\"emergency\":0},{\"src\":1235,\"time\":" << start + 1
      << ",\"pos\":1.5,\"emergency\":0}],\"patched_talkgroups\":[400]}\n";
  return call;
}

}  // namespace zembrix::testing
