#include "system/system_events.h"

#include <string>
#include <string_view>

#include "ids/afs.h"
#include "scanner/scanner.h"

namespace zembrix {
namespace {

constexpr std::uint16_t allCallType = 1;
// Shown as an emergency like 2 and 4, though no message sets it.
constexpr std::uint16_t otherEmergencyType = 5;

constexpr const char* holdModeNames[] = {"search", "group", "patch", "radio", "radio_pair"};

bool inCall(const frequencyAssignment& channel) {
  return (channel.state == ChannelState::active || channel.state == ChannelState::hang) && channel.target;
}

// The kinds the call flags tell apart; the F flag of an individual call is the telephone's.
const char* callKindName(const frequencyAssignment& channel) {
  if (channel.callKind == 'I') return channel.callFlags & fCallFlag ? "interconnect" : "individual";
  return (channel.callFlags & callTypeBits) == allCallType ? "all-call" : "group";
}

bool isEmergency(std::uint16_t flags) {
  std::uint16_t type = flags & callTypeBits;
  return type == emergencyCall || type == emergencyPatchCall || type == otherEmergencyType;
}

bool isPatchCall(std::uint16_t flags) {
  std::uint16_t type = flags & callTypeBits;
  return type == patchCall || type == emergencyPatchCall;
}

std::int64_t number(std::int64_t value) { return value; }

// The text colour the channel row draws a party in (0..15, +16 blinking); the alert-tone bit is not a colour.
void addColour(TrackerEvent& event, const char* name, std::uint16_t colour) {
  event.fields.push_back(EventField{name, number(colour & 0x1F)});
}

struct AfsField {
  std::string_view idName;
  const char* afsName;
};

// The parties that may be groups carry their AFS text too; "" for a radio.
constexpr AfsField afsFields[] = {
    {"target", "target_afs"}, {"group", "group_afs"},           {"patch", "patch_afs"},
    {"held", "held_afs"},     {"from_patch", "from_patch_afs"},
};

const char* afsFieldOf(std::string_view idName) {
  for (const AfsField& field : afsFields) {
    if (field.idName == idName) return field.afsName;
  }
  return nullptr;
}

std::string afsOfGroup(std::uint16_t id, char kind) { return kind == 'I' ? std::string() : afsText(id); }

}  // namespace

void addParty(TrackerEvent& event, const char* idName, const char* titleName, const designation* party) {
  EventValue id = number(party ? party->id : 0);
  EventValue title = std::string(party ? party->titleText() : std::string_view());
  event.fields.reserve(event.fields.size() + 3);
  event.fields.emplace_back(EventField{idName, std::move(id)});
  event.fields.emplace_back(EventField{titleName, std::move(title)});
  if (const char* afsName = afsFieldOf(idName)) {
    event.fields.emplace_back(EventField{afsName, party ? afsOfGroup(party->id, party->kind) : std::string()});
  }
}

TrackerEvent affiliationEvent(const designation& radio, const designation* group) {
  TrackerEvent event{EventKind::affiliation, {}};
  addParty(event, "radio", "radio_title", &radio);
  addParty(event, "group", "group_title", group);
  return event;
}

std::string unitEnableText(std::uint8_t code) {
  return code == 0 ? "Temporary Disable" : "Enable/Disable code " + std::to_string(code);
}

TrackerEvent unitEnableEvent(const designation& radio, std::uint8_t code) {
  TrackerEvent event{EventKind::unitEnable, {}};
  addParty(event, "radio", "radio_title", &radio);
  event.fields.push_back({"code", std::int64_t{code}});
  event.fields.push_back({"action", std::string(code == 0 ? "temporary_disable" : "unknown")});
  return event;
}

SystemEventWatcher::SystemEventWatcher(EventSink& sink, std::function<std::int64_t()> unixMs)
    : sink_(sink), unixMs_(std::move(unixMs)) {}

void SystemEventWatcher::look(TrunkSys* system, bool siteConfirmed) {
  // The start-up placeholder's ID and channels are not a site's.
  if (!system || !siteConfirmed) return;
  bool fresh = system->systemId != systemId_;
  if (fresh) startLooking(*system);
  for (const frequencyAssignment& channel : system->channelTable()) lookAt(channel, !fresh);
  lookAtFollowing(*system);
}

// A new site's system: what the old one had is gone with it.
void SystemEventWatcher::startLooking(TrunkSys& system) {
  systemId_ = system.systemId;
  channels_.clear();
  following_ = {};
  sink_.publish({EventKind::siteConfirmed,
                 {{"site", number(system.systemId)},
                  {"description", system.description()},
                  {"title", system.systemTitle()}}});
}

void SystemEventWatcher::lookAt(const frequencyAssignment& channel, bool learned) {
  auto [where, isNew] = channels_.try_emplace(channel.lcn);
  ChannelSeen& seen = where->second;
  // A new site's channels come from its system file: a reader gets the table
  // the screen shows before any call is on it.
  if (isNew) {
    sink_.publish({learned ? EventKind::channelLearned : EventKind::channelKnown,
                   {{"channel", number(channel.lcn)}, {"frequency", std::string(channel.frequencyText())}}});
  }
  bool control = channel.state == ChannelState::control;
  if (control && !seen.control) {
    sink_.publish({EventKind::controlChannel,
                   {{"channel", number(channel.lcn)}, {"frequency", std::string(channel.frequencyText())}}});
  }
  seen.control = control;

  std::optional<CallSeen> call;
  if (inCall(channel)) {
    call = CallSeen{channel.callKind, channel.target->id, channel.source ? channel.source->id : std::uint16_t{0},
                    channel.source != nullptr};
  }
  if (call == seen.call) return;
  std::int64_t nowMs = unixMs_();
  bool sameCall = call && seen.call && call->kind == seen.call->kind && call->targetId == seen.call->targetId;
  if (sameCall) {
    TrackerEvent event{EventKind::callerChange, {{"channel", number(channel.lcn)}}};
    addParty(event, "caller", "caller_title", channel.source);
    addColour(event, "caller_colour", channel.sourceColour);
    sink_.publish(event);
  } else {
    if (seen.call) publishCallEnd(channel.lcn, seen, nowMs, call ? callEndReason::replaced : callEndReason::ended);
    if (call) {
      seen.startMs = nowMs;
      publishCallStart(channel);
    }
  }
  seen.call = call;
}

void SystemEventWatcher::publishCallStart(const frequencyAssignment& channel) {
  TrackerEvent event{EventKind::callStart,
                     {{"channel", number(channel.lcn)},
                      {"frequency", std::string(channel.frequencyText())},
                      {"kind", std::string(callKindName(channel))},
                      {"digital", (channel.callFlags & digitalCallFlag) != 0},
                      {"emergency", channel.callKind == 'G' && isEmergency(channel.callFlags)},
                      {"patch", channel.callKind == 'G' && isPatchCall(channel.callFlags)}}};
  addParty(event, "target", "target_title", channel.target);
  addParty(event, "caller", "caller_title", channel.source);
  addColour(event, "target_colour", channel.targetColour);
  addColour(event, "caller_colour", channel.sourceColour);
  sink_.publish(event);
}

void SystemEventWatcher::endOpenCalls(const char* reason) {
  std::int64_t nowMs = unixMs_();
  for (auto& [lcn, seen] : channels_) {
    if (!seen.call) continue;
    publishCallEnd(lcn, seen, nowMs, reason);
    seen.call.reset();
  }
}

void SystemEventWatcher::publishCallEnd(std::uint16_t lcn, const ChannelSeen& seen, std::int64_t nowMs,
                                        const char* reason) {
  sink_.publish({EventKind::callEnd,
                 {{"channel", number(lcn)},
                  {"target", number(seen.call->targetId)},
                  {"target_afs", afsOfGroup(seen.call->targetId, seen.call->kind == 'I' ? 'I' : 'G')},
                  {"duration_ms", nowMs - seen.startMs},
                  {"reason", std::string(reason)}}});
}

void SystemEventWatcher::lookAtFollowing(TrunkSys& system) {
  CallFollower* follower = system.follower();
  if (!follower) return;
  // Searching, the last held ID is kept for the prompt but holds nothing.
  const designation* held = follower->holdMode == HoldMode::search ? nullptr : follower->held;
  FollowSeen now{follower->holdMode, held, std::nullopt, std::nullopt};
  const frequencyAssignment* tuned = nullptr;
  for (const frequencyAssignment& channel : system.channelTable()) {
    if (system.scanner && &channel.tuneCommand == system.scanner->tunedCommand) tuned = &channel;
  }
  if (tuned && inCall(*tuned)) {
    now.channel = tuned->lcn;
    now.call = channels_[tuned->lcn].call;
  }
  if (now == following_) return;
  if (now.mode != following_.mode || now.held != following_.held) {
    TrackerEvent event{EventKind::holdChange, {{"mode", std::string(holdModeNames[static_cast<int>(now.mode)])}}};
    addParty(event, "held", "held_title", now.held);
    sink_.publish(event);
  }
  if (now.channel != following_.channel || now.call != following_.call) {
    TrackerEvent event{EventKind::followedCall, {{"channel", number(now.channel.value_or(0))}}};
    addParty(event, "target", "target_title", tuned && now.call ? tuned->target : nullptr);
    addParty(event, "caller", "caller_title", tuned && now.call ? tuned->source : nullptr);
    sink_.publish(event);
  }
  following_ = now;
}

}  // namespace zembrix
