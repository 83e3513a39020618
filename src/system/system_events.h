// The followed system's events, found by looking at it after every message
// and refresh: what changed on each channel (learned, control channel, a call
// starting, a new caller, a call ending with its length), the site being
// confirmed, and the followed call and hold. Looking costs one pass over the
// channel table; the channel records themselves know nothing of events.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "events/tracker_event.h"
#include "system/trunk_sys.h"

namespace zembrix {

// The parties of a record as event fields: "<prefix>" the ID, "<prefix>_title" its title.
void addParty(TrackerEvent& event, const char* idName, const char* titleName, const designation* party);

TrackerEvent affiliationEvent(const designation& radio, const designation* group);

// A radio enabled or disabled: code 0 is a temporary disable, the others are
// told by their number.
std::string unitEnableText(std::uint8_t code);
TrackerEvent unitEnableEvent(const designation& radio, std::uint8_t code);

// Why a call_end is told: the channel's timers ended the call, another call
// took its channel, the input ended, the site changed or the program ended
// with the call open.
namespace callEndReason {
inline constexpr const char* ended = "ended";
inline constexpr const char* replaced = "replaced";
inline constexpr const char* inputEnd = "input_end";
inline constexpr const char* siteChange = "site_change";
inline constexpr const char* programEnd = "program_end";
}  // namespace callEndReason

class SystemEventWatcher {
 public:
  // unixMs: the program's time in milliseconds since 1970.
  SystemEventWatcher(EventSink& sink, std::function<std::int64_t()> unixMs);

  // siteConfirmed: the system is a confirmed site's; the start-up placeholder is not looked at.
  void look(TrunkSys* system, bool siteConfirmed);
  // The calls still open end now, for reason: nothing will end them otherwise.
  void endOpenCalls(const char* reason);

 private:
  struct CallSeen {
    char kind = ' ';
    std::uint32_t targetId = 0;
    std::uint32_t sourceId = 0;
    bool hasSource = false;
    bool operator==(const CallSeen&) const = default;
  };
  struct ChannelSeen {
    bool control = false;
    std::optional<CallSeen> call;
    std::int64_t startMs = 0;
  };
  struct FollowSeen {
    HoldMode mode = HoldMode::search;
    const designation* held = nullptr;
    std::optional<std::uint16_t> channel;
    std::optional<CallSeen> call;
    bool operator==(const FollowSeen&) const = default;
  };

  void startLooking(TrunkSys& system);
  void lookAt(const frequencyAssignment& channel, bool learned);
  void lookAtFollowing(TrunkSys& system);
  void publishCallStart(const frequencyAssignment& channel);
  void publishCallEnd(std::uint16_t lcn, const ChannelSeen& seen, std::int64_t nowMs, const char* reason);

  EventSink& sink_;
  std::function<std::int64_t()> unixMs_;
  std::optional<std::uint16_t> systemId_;
  std::map<std::uint16_t, ChannelSeen> channels_;
  FollowSeen following_;
};

}  // namespace zembrix
