// One finished call recording as the recorder hands it on: where its files
// are and what its metadata file says, for the uploaders and the history.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zembrix {

struct RecordedCall {
  std::string audioPath;     // the recording itself
  std::string metadataPath;  // the JSON file beside it
  std::string audioType;     // "opus", "wav", "flac" or "m4a"
  std::string system;        // the system's name, as in its ID files ("0005")
  std::int64_t startTime = 0;  // Unix seconds
  std::int64_t stopTime = 0;
  double lengthSeconds = 0;
  std::int64_t frequencyHz = 0;
  std::uint32_t target = 0;  // the group, or the called radio of an individual call
  bool individual = false;
  std::string targetTitle;  // the ID file's title, empty when unknown
  std::string targetTag;
  bool emergency = false;
  struct Source {
    std::uint32_t id = 0;
    double position = 0;  // seconds from the recording's start
    bool emergency = false;
    std::string tag;  // the caller's title, empty when unknown
  };
  std::vector<Source> sources;
  std::vector<std::uint32_t> patchedTargets;
};

}  // namespace zembrix
