// Events as JSON lines: one flat object per event, its time (UTC, ISO 8601
// with milliseconds), the event kind and the system ID first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "events/tracker_event.h"

namespace zembrix {

// "2026-11-14T22:13:20.125Z" for milliseconds since 1970.
std::string isoTimeText(std::int64_t unixMs);

// A JSON string literal, quotes included. Well-formed UTF-8 passes as it is;
// any other byte is read as Latin-1, so a title from an old ID file stays readable.
std::string jsonString(std::string_view text);

// The line without its newline.
std::string eventJsonLine(const TrackerEvent& event, std::int64_t unixMs, std::uint16_t systemId);

}  // namespace zembrix
