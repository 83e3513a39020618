#include "system/frequency_assignment.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "ids/fleet_map.h"
#include "platform/common/screen_map.h"
#include "platform/common/settings.h"
#include "platform/pc/fatal.h"
#include "platform/pc/text_screen.h"
#include "system/channel_host.h"
#include "system/channel_plan.h"
#include "system/channel_row.h"
#include "system/channel_tables.h"
#include "system/channel_tones.h"

namespace zembrix {

namespace {

ChannelHost* currentHost = nullptr;

constexpr std::uint16_t alertBit = 0x20;
constexpr std::uint16_t digitalBits = 0x18;

bool isRadio(const designation* d) { return d->kind == 'I'; }

std::uint32_t messageCount() { return currentHost ? currentHost->messageCount() : 0; }

std::uint8_t scanThreshold() { return currentHost ? currentHost->scanThreshold() : defaultScanThreshold; }

bool dissociateEverywhere(designation* d) {
  return currentHost ? dissociate(currentHost->channelTable(), d) : false;
}

}  // namespace

ChannelHost* channelHost() { return currentHost; }
void setChannelHost(ChannelHost* host) { currentHost = host; }

std::uint8_t effectivePriority(const designation& d) {
  if (d.priority != 0) return d.priority;
  bool seekNew = currentHost && currentHost->seekNew();
  if (isRadio(&d)) return seekNew ? static_cast<std::uint8_t>(settings().newRadioPriority) : idlePriority;
  return seekNew ? static_cast<std::uint8_t>(settings().newGroupPriority) : scanThreshold();
}

bool dissociate(std::span<frequencyAssignment> channels, designation* d) {
  for (frequencyAssignment& channel : channels) {
    if (channel.removeParty(d)) return true;
  }
  return false;
}

frequencyAssignment::frequencyAssignment() {
  everActive = false;
  resetFields();
  needsRedraw = false;
}

void frequencyAssignment::resetFields() {
  maxRadios = maxGroups = radioCount = groupCount = 0;
  callKind = ' ';
  parties.reset();
  source = target = nullptr;
  lastActivity = 0;
  refreshed = false;
  needsRedraw = true;
  screenColumn = screenRow = 0;
  callFlags = 0;
  lcn = secondNumber = 0;
  callPriority = 0;
  state = ChannelState::idle;
  monitored = false;
  targetColour = sourceColour = callColour = 0;
  activityCount = 0;
  std::memset(label, 0, sizeof label);
  tuneCommand = {};
}

void frequencyAssignment::clear() { resetFields(); }

void frequencyAssignment::init(int index, std::uint16_t channelNumber, std::uint16_t second, const char* frequencyText,
                               char plan) {
  lcn = channelNumber;
  secondNumber = second;
  std::string text = frequencyText ? std::string(frequencyText) : channelPlan().frequencyText(channelNumber, plan);
  std::snprintf(label, sizeof label, "   %-8.8s", text.c_str());
  screenColumn = layout::channelFlagsColumn;
  screenRow = static_cast<std::uint16_t>(layout::channelRow(index));
  state = ChannelState::idle;
  needsRedraw = true;
  refreshed = true;
  lastActivity = 0;
  target = source = nullptr;
  monitored = false;
  tuneCommand = {};
  maxRadios = maxGroups = radioCount = groupCount = 0;
  callKind = ' ';
  parties.reset();
  callPriority = idlePriority;
}

std::string_view frequencyAssignment::frequencyText() const {
  return std::string_view(label + flagCount, strnlen(label + flagCount, sizeof label - flagCount));
}

void frequencyAssignment::tick() {
  const Settings& s = settings();
  std::uint32_t quietFor = messageCount() - lastActivity;
  if (state == ChannelState::active) {
    if (quietFor <= static_cast<std::uint32_t>(s.activeTimeout)) return;
    if (s.hangTime == 0) {
      release();
      return;
    }
    state = ChannelState::hang;
    needsRedraw = true;
    lastActivity = messageCount();
  } else if (state == ChannelState::hang) {
    if (quietFor > static_cast<std::uint32_t>(s.hangTime)) release();
  }
}

void frequencyAssignment::refresh() {
  if (state == ChannelState::hang) {
    state = ChannelState::active;
    needsRedraw = true;
  }
  if (state == ChannelState::active || state == ChannelState::hang) lastActivity = messageCount();
  ++activityCount;
}

void frequencyAssignment::release() {
  if (state != ChannelState::idle) {
    callKind = ' ';
    radioCount = groupCount = 0;
    parties.reset();
    state = ChannelState::idle;
    target = source = nullptr;
    needsRedraw = true;
    monitored = false;
    callPriority = idlePriority;
  }
  refreshed = true;
}

void frequencyAssignment::markControlChannel() {
  if (state == ChannelState::control) {
    refreshed = true;
    return;
  }
  if (state != ChannelState::idle) release();
  label[1] = 'd';
  state = ChannelState::control;
  refreshed = true;
  needsRedraw = true;
  monitored = false;
}

void frequencyAssignment::housekeeping() {
  if (state == ChannelState::active || state == ChannelState::hang) {
    if (refreshed) {
      refresh();
    } else {
      tick();
    }
  }
  if (needsRedraw) draw();
  monitored = false;
  refreshed = false;
}

int frequencyAssignment::positionOf(const designation* d) const {
  if (!parties || !d) return -1;
  for (int i = 0; i < partyPositions(); ++i) {
    if (parties[i] == d) return i;
  }
  return -1;
}

void frequencyAssignment::count(const designation* d) { ++(isRadio(d) ? radioCount : groupCount); }

void frequencyAssignment::uncount(const designation* d) { --(isRadio(d) ? radioCount : groupCount); }

bool frequencyAssignment::placeParty(int position, designation* d) {
  if (parties[position] == d) return false;
  if (parties[position]) {
    uncount(parties[position]);
    parties[position] = nullptr;
  }
  if (d) {
    // A party moving to the other position of this same call is taken off
    // here directly: removing it as from another channel would end the call
    // half-way through rearranging it.
    if (int here = positionOf(d); here >= 0) {
      parties[here] = nullptr;
      uncount(d);
    } else {
      dissociateEverywhere(d);
    }
    count(d);
    parties[position] = d;
  }
  return true;
}

void frequencyAssignment::setMaxType(char kind, designation* first, designation* second) {
  if (kind == ' ') fatal("bad switch, setmaxtype to idle");
  if (!first) return;
  // Both IDs of a call can name the same radio (a radio ID of 0 is replaced in
  // both): it takes one position, not two.
  if (second == first) second = nullptr;

  if (callKind == kind) {
    bool knownParty = first == target || (kind == 'I' && first == source);
    if (knownParty) {
      if (!second) return;
      bool changed = placeParty(0, first);
      changed = placeParty(1, second) || changed;
      if (changed) {
        target = first;
        source = second;
        updatePriorityAndColours();
      }
      return;
    }
    int partyCount = radioCount + groupCount;
    bool otherCall = (partyCount >= 1 && parties[0] != first) || (partyCount >= 2 && second && parties[1] != second);
    if (!otherCall) return;
    release();
  }
  startCall(kind, first, second);
}

void frequencyAssignment::startCall(char kind, designation* first, designation* second) {
  if (callKind != ' ') release();
  label[2] = 'v';
  everActive = true;
  state = ChannelState::active;
  callKind = kind;
  maxRadios = kind == 'G' ? 1 : 2;
  maxGroups = kind == 'G' ? 1 : 0;
  parties.reset(new (std::nothrow) designation*[static_cast<std::size_t>(partyPositions())]());
  if (!parties) fatal("could not allocate array of pointers to desig");

  dissociateEverywhere(first);
  parties[0] = first;
  ++first->hits;
  count(first);
  if (second) {
    ++second->hits;
    // Members of a fleet-mapped group may be heard on several of its calls.
    bool fleetGroup = first->kind == 'G' && fleetMapOf(first->bankCode) != nullptr;
    if (!fleetGroup) dissociateEverywhere(second);
    parties[1] = second;
    count(second);
  }
  target = first;
  source = second;
  updatePriorityAndColours();
}

void frequencyAssignment::updatePriorityAndColours() {
  if (target) callPriority = std::min(callPriority, effectivePriority(*target));
  if (source) callPriority = std::min(callPriority, effectivePriority(*source));

  const Settings& s = settings();
  FollowClass followClass = FollowClass::none;
  std::uint16_t flags = 0;
  if (callFlags != 0 && callFlags != noCallFlags) {
    flags = callFlags;
    if (s.trackDigital) flags = static_cast<std::uint16_t>(flags & ~digitalBits);
    followClass = callFlagEntry(flags).followClass;
    if (followClass == FollowClass::emergency) {
      if (s.emergencyProcessing) {
        callPriority = 0;
      } else {
        followClass = FollowClass::none;
      }
    } else if (followClass == FollowClass::normal) {
      followClass = FollowClass::none;
    } else if (followClass == FollowClass::notFollowed) {
      callPriority = neverFollowedPriority;
    }
  }

  targetColour = target ? target->colour : s.normalColour;
  bool ownCallColour = followClass != FollowClass::none && target && !isRadio(target) &&
                       (callPriority <= scanThreshold() || followClass == FollowClass::notFollowed);
  callColour = ownCallColour ? callFlagEntry(flags).callColour : targetColour;
  sourceColour = source ? source->colour : s.normalColour;
  needsRedraw = true;
}

bool frequencyAssignment::removeParty(designation* d) {
  int at = positionOf(d);
  if (at < 0) return false;
  for (int i = at; i + 1 < partyPositions(); ++i) parties[i] = parties[i + 1];
  parties[partyPositions() - 1] = nullptr;
  if (isRadio(d)) {
    if (radioCount == 0) fatal("removed individ but no count");
    --radioCount;
  } else {
    if (groupCount == 0) fatal("removed group but no count");
    --groupCount;
  }
  bool noneLeft = radioCount + groupCount == 0;
  bool groupGone = maxGroups == 1 && groupCount == 0;
  if (noneLeft || groupGone) release();
  if (d == target || d == source) repickParties();
  return true;
}

void frequencyAssignment::repickParties() {
  int wantedRadios = std::min(radioCount, groupCount > 0 ? 1 : 2);
  int wantedGroups = std::min(groupCount, 1);
  if (wantedRadios == 0 && wantedGroups == 0) {
    target = source = nullptr;
    needsRedraw = true;
    return;
  }

  bool changed = false;
  auto assign = [&](designation*& field, designation* d) {
    if (field == d) return;
    field = d;
    changed = true;
    needsRedraw = true;
  };
  int takenRadios = 0;
  int takenGroups = 0;
  for (int i = 0; i < partyPositions() && (takenRadios < wantedRadios || takenGroups < wantedGroups); ++i) {
    designation* d = parties[i];
    if (!d) continue;
    if (!isRadio(d)) {
      if (takenGroups == wantedGroups) continue;
      assign(target, d);
      ++takenGroups;
    } else if (takenRadios < wantedRadios) {
      assign(wantedGroups > 0 || takenRadios > 0 ? source : target, d);
      ++takenRadios;
    }
  }
  int taken = takenRadios + takenGroups;
  if (taken < 2) assign(source, nullptr);
  if (taken == 0) assign(target, nullptr);

  if (!target) {
    release();
  } else if (changed) {
    callPriority = neverFollowedPriority;
    updatePriorityAndColours();
  }
}

void frequencyAssignment::draw() {
  drawChannelRow(*this, screen());
  if (state == ChannelState::active || state == ChannelState::hang) markCallUsage();
  if (state == ChannelState::active) soundAlert();
  needsRedraw = false;
}

// The parties learn the kinds of call they were heard in as their row shows them.
void frequencyAssignment::markCallUsage() {
  if (callFlags == 0 || callFlags == noCallFlags) return;
  std::uint16_t usage = callFlagEntry(callFlags).usage;
  if (source) source->usage |= usage;
  if (target) target->usage |= usage;
}

void frequencyAssignment::soundAlert() {
  if (!currentHost) return;
  ChannelHost::ToneFields tone = currentHost->toneFields();
  if (tone.startTime != 0 || tone.startCount != 0) return;
  int perSecond = settings().messagesPerSecond;
  unsigned frequencyHz = 0;
  int length = 0;
  if (callColour & alertBit) {
    frequencyHz = emergencyToneHz;
    length = perSecond / 2;
  } else if (targetColour & alertBit) {
    frequencyHz = targetToneHz;
    length = perSecond / 6;
  } else if (sourceColour & alertBit) {
    frequencyHz = callerToneHz;
    length = perSecond / 6;
  } else {
    return;
  }
  tone.length = static_cast<std::uint32_t>(length);
  startAlertTone(frequencyHz);
  tone.startCount = currentHost->messageCount();
  tone.startTime = currentHost->now();
}

}  // namespace zembrix
