// What the call history keeps: ended calls, affiliations, patch changes, the
// recordings of calls and the titles the ID files give the IDs, as the writer
// thread takes them from the events.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zembrix {

struct HistoryCaller {
  std::uint32_t radio = 0;
  std::int64_t atMs = 0;  // when it was first heard on the call
};

struct HistoryCall {
  std::int64_t startMs = 0;
  std::int64_t lengthMs = 0;
  std::uint16_t channel = 0;
  std::string kind;  // "group", "individual", "interconnect", "all-call"
  std::uint32_t target = 0;
  std::vector<HistoryCaller> callers;
  bool digital = false;
  bool emergency = false;
  bool patch = false;
  std::string reason;  // why it ended, as call_end says
};

struct HistoryAffiliation {
  std::int64_t timeMs = 0;
  std::uint32_t radio = 0;
  std::uint16_t group = 0;  // 0: an unaffiliation
};

struct HistoryPatchChange {
  std::int64_t timeMs = 0;
  std::string change;  // "created", "group_added", "moved", "expired"
  std::uint16_t patch = 0;
  std::uint16_t group = 0;
  std::uint16_t fromPatch = 0;
};

// A finished recording, put on the call it was cut from.
struct HistoryRecording {
  std::int64_t timeMs = 0;
  std::string path;
  std::uint32_t target = 0;
  std::optional<std::uint16_t> channel;
  std::optional<std::int64_t> startMs;  // the call's start, when the recorder says it
};

// Which list an ID's title comes from.
enum class TitleKind : std::uint8_t { group, radio, patch };

struct HistoryTitle {
  TitleKind kind = TitleKind::group;
  std::uint32_t id = 0;
  std::string title;
};

using HistoryRecord = std::variant<HistoryCall, HistoryAffiliation, HistoryPatchChange, HistoryRecording, HistoryTitle>;

}  // namespace zembrix
