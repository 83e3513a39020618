// What the tracker tells other programs: one event per change it knows of,
// a kind and a flat list of named fields. The kinds' names and the field
// names are a published format: fields are added, never renamed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zembrix {

enum class EventKind : std::uint8_t {
  decoderState,
  siteConfirmed,
  channelLearned,
  controlChannel,
  callStart,
  callerChange,
  callEnd,
  affiliation,
  patchCreated,
  patchGroupAdded,
  patchMoved,
  patchExpired,
  followedCall,
  holdChange,
  channelKnown,
  callRecorded,
  unitEnable,
};
// One more than the last kind above.
inline constexpr std::size_t eventKindCount = static_cast<std::size_t>(EventKind::unitEnable) + 1;

// "decoder_state", "call_start", ...
const char* eventKindName(EventKind kind);

// A double is written with two decimals.
using EventValue = std::variant<std::int64_t, bool, std::string, double>;

struct EventField {
  const char* name;
  EventValue value;
};

struct TrackerEvent {
  EventKind kind;
  std::vector<EventField> fields;
};

// The value of the event's field `name`, null when it has none.
inline const EventValue* eventField(const TrackerEvent& event, std::string_view name) {
  for (const EventField& field : event.fields) {
    if (name == field.name) return &field.value;
  }
  return nullptr;
}

// Where the system, the dispatcher and the frame hand their events. A null
// sink pointer means nobody listens, and nothing is built.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void publish(const TrackerEvent& event) = 0;
};

}  // namespace zembrix

namespace zembrix {

// The decoder's figures at a refresh, as the status row and row 43 show them.
struct DecoderStateFigures {
  std::uint32_t goodMessages = 0;
  std::uint32_t badMessages = 0;
  std::uint32_t mask = 0;
  bool maskDecided = false;
  std::uint32_t dataLost = 0;
  std::uint64_t eventsDropped = 0;  // TRACKEVENTS' own count, always in the event
  // Other outputs' counts, each under its own field name.
  struct OutputDrops {
    const char* field;
    std::uint64_t dropped;
  };
  std::vector<OutputDrops> otherDrops;
  bool correcting = false;  // correction mode
  std::uint32_t frames = 0;  // accepted so far
  // Whether the audio receiver's link is up, where the program has a receiver.
  std::optional<bool> receiverLinkUp;
  bool extendedAddressing = false;
  bool addressingDecided = false;
  std::uint32_t unplacedMessages = 0;  // good messages of a kind, or of a stretch, not placed
  // With IQ input, once measured: how far the control channel was found from its frequency.
  bool frequencyMeasured = false;
  double frequencyErrorHz = 0;
  double frequencyErrorPpm = 0;
};

inline constexpr const char* eventsDroppedField = "events_dropped";

// quality: the good messages' share of all so far, in percent (0 before any).
TrackerEvent decoderStateEvent(const DecoderStateFigures& figures);

}  // namespace zembrix
