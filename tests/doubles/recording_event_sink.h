// An event sink that keeps what it is given, with a look-up by field name.
#pragma once

#include <string>
#include <vector>

#include "events/event_json.h"
#include "events/tracker_event.h"

namespace zembrix::testing {

class RecordingEventSink : public EventSink {
 public:
  void publish(const TrackerEvent& event) override { events.push_back(event); }

  // The kinds' names in order, for comparing a whole sequence.
  std::vector<std::string> kindNames() const {
    std::vector<std::string> names;
    for (const TrackerEvent& event : events) names.emplace_back(eventKindName(event.kind));
    return names;
  }
  std::vector<TrackerEvent> ofKind(EventKind kind) const {
    std::vector<TrackerEvent> found;
    for (const TrackerEvent& event : events) {
      if (event.kind == kind) found.push_back(event);
    }
    return found;
  }

  std::vector<TrackerEvent> events;
};

// -1 when the event has no such number.
inline std::int64_t numberOf(const TrackerEvent& event, const std::string& name) {
  const EventValue* value = eventField(event, name);
  const auto* number = value ? std::get_if<std::int64_t>(value) : nullptr;
  return number ? *number : -1;
}

// "<none>" when the event has no such text.
inline std::string textOf(const TrackerEvent& event, const std::string& name) {
  const EventValue* value = eventField(event, name);
  const auto* text = value ? std::get_if<std::string>(value) : nullptr;
  return text ? *text : "<none>";
}

inline bool flagOf(const TrackerEvent& event, const std::string& name) {
  const EventValue* value = eventField(event, name);
  const auto* flag = value ? std::get_if<bool>(value) : nullptr;
  return flag && *flag;
}

// The event's fields as its JSON line shows them, for readable failures.
inline std::string fieldsText(const TrackerEvent& event) { return eventJsonLine(event, 0, 0); }

}  // namespace zembrix::testing
