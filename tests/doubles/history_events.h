// Events for the call history as the fan-out stamps them, and a look into a
// history database with the sqlite3 library itself.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "events/event_outputs.h"

namespace zembrix::testing {

inline void deliverStamped(EventOutput& output, EventKind kind, std::vector<EventField> fields, std::int64_t unixMs,
                           std::uint16_t systemId = 5) {
  const TrackerEvent event{kind, std::move(fields)};
  const std::string line;
  output.deliver(StampedEvent{event, unixMs, systemId, line});
}

inline TrackerEvent callStartEvent(std::int64_t channel, const char* kind, std::int64_t target, const char* targetTitle,
                                   std::int64_t caller = 0, bool emergency = false) {
  return {EventKind::callStart,
          {{"channel", channel},
           {"kind", std::string(kind)},
           {"digital", false},
           {"emergency", emergency},
           {"patch", false},
           {"target", target},
           {"target_title", std::string(targetTitle)},
           {"caller", caller},
           {"caller_title", std::string(caller ? "?" : "")}}};
}

inline TrackerEvent callEndEvent(std::int64_t channel, std::int64_t target, std::int64_t durationMs) {
  return {EventKind::callEnd,
          {{"channel", channel}, {"target", target}, {"duration_ms", durationMs}, {"reason", std::string("ended")}}};
}

inline void deliverEvent(EventOutput& output, const TrackerEvent& event, std::int64_t unixMs,
                         std::uint16_t systemId = 5) {
  deliverStamped(output, event.kind, event.fields, unixMs, systemId);
}

// The first column of the first row the query gives, -1 when it gives none or fails.
inline std::int64_t sqliteNumber(const std::string& fileName, const char* sql) {
  sqlite3* handle = nullptr;
  std::int64_t value = -1;
  if (sqlite3_open_v2(fileName.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW) {
      value = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(handle);
  return value;
}

}  // namespace zembrix::testing
