// The followed system's call and event handlers, with the look-ups and the
// logs they use.
#include "system/trunk_sys.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

#include "display/scrlog.h"
#include "ids/fleet_map.h"
#include "ids/id_text.h"
#include "platform/common/formatted.h"
#include "platform/common/settings.h"
#include "system/disposition_table.h"
#include "system/system_events.h"

namespace zembrix {
namespace {

constexpr std::uint32_t affiliationRepeatSeconds = 5;
constexpr std::uint16_t lowerCaseFlag = 0x08;
constexpr std::uint16_t type2MemberBits = 0x000F;
constexpr int logTextWidth = 70;
constexpr int timeOfDayOffset = 7;  // hh:mm:ss in the time text
constexpr int timeOfDayLength = 8;
constexpr const char* monthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void applyIndividualFlags(frequencyAssignment& channel, bool digital, bool fFlag, bool lowerCase) {
  if (digital) channel.callFlags |= digitalCallFlag;
  if (fFlag) channel.callFlags |= fCallFlag;
  if (lowerCase) channel.callFlags |= lowerCaseFlag;
}

// A new call on the channel with one party and no flags yet.
void startIndividualCall(frequencyAssignment& channel, designation* radio) {
  channel.release();
  channel.callFlags = 0;
  channel.setMaxType('I', radio, nullptr);
}

bool isLetterIn(char c, char first, char last) { return c >= first && c <= last; }

std::uint16_t withoutMemberBits(std::uint16_t id, char letter) {
  const FleetMap* map = fleetMapOf(letter);
  return map ? static_cast<std::uint16_t>(id & ~map->memberMask()) : id;
}

}  // namespace

designation* TrunkSys::callTarget(std::uint16_t group, std::uint16_t flags) {
  std::uint16_t type = flags & callTypeBits;
  if (type == patchCall || type == emergencyPatchCall) {
    if (patchedGroups* patch = findPatch(group, 1)) return patch;
  }
  return findGroup(group, 0);
}

void TrunkSys::groupCallUpdate(std::uint16_t channelNumber, std::uint16_t group, std::uint16_t flags) {
  frequencyAssignment* channel = channelFor(channelNumber);
  if (!channel) return;
  designation* d = callTarget(group, flags);
  heard(*d);
  d->bankCode = '0';
  if (channel->callKind != 'G' || channel->target != d) {
    channel->release();
    channel->callFlags = flags;
    channel->setMaxType('G', d, nullptr);
  }
  channel->refreshed = true;
}

void TrunkSys::groupCall(std::uint16_t channelNumber, std::uint16_t group, RadioId caller, std::uint16_t flags) {
  frequencyAssignment* channel = channelFor(channelNumber);
  if (!channel) return;
  designation* d = callTarget(group, flags);
  heard(*d);
  d->bankCode = '0';
  designation* r = nullptr;
  if (settings().verbose) {
    r = findRadio(caller);
    heard(*r);
    r->bankCode = '0';
    autoTitle(*r, *d);
  }
  channel->callFlags = flags;
  channel->setMaxType('G', d, r);
  channel->refreshed = true;
}

void TrunkSys::individualCallUpdate(std::uint16_t channelNumber, RadioId radio, bool digital, bool fFlag,
                                    bool lowerCase) {
  frequencyAssignment* channel = channelFor(channelNumber);
  if (!channel) return;
  designation* r = findRadio(radio);
  heard(*r);
  r->bankCode = '0';
  bool individual = channel->callKind == 'I';
  bool partyOfTheCall = individual && (r == channel->target || (channel->source && r == channel->source));
  if (!partyOfTheCall) {
    if (individual && !channel->source) {
      // The other party of the running call.
      channel->callFlags = 0;
      channel->setMaxType('I', channel->target, r);
    } else {
      startIndividualCall(*channel, r);
    }
    applyIndividualFlags(*channel, digital, fFlag, lowerCase);
  }
  channel->refreshed = true;
}

void TrunkSys::individualCall(std::uint16_t channelNumber, RadioId first, RadioId second, bool digital, bool fFlag,
                              bool lowerCase) {
  frequencyAssignment* channel = channelFor(channelNumber);
  if (!channel) return;
  designation* a = nullptr;
  designation* b = nullptr;
  if (settings().verbose) {
    a = findRadio(first);
    b = findRadio(second);
    heard(*a);
    heard(*b);
    b->bankCode = '0';
  } else {
    // Only the earlier message's radio, as the one called.
    a = findRadio(second);
    heard(*a);
  }
  a->bankCode = '0';
  channel->callFlags = 0;
  channel->setMaxType('I', a, b);
  applyIndividualFlags(*channel, digital, fFlag, lowerCase);
  channel->refreshed = true;
}

void TrunkSys::noteAffiliation(RadioId radio, std::uint16_t group) {
  AffiliationMemory& last = *lastAffiliation_;
  if (radio == last.radio && group == last.group && now() - last.time <= affiliationRepeatSeconds) return;
  designation* g = group != 0 ? findGroup(group, 0) : nullptr;
  designation* r = findRadio(radio);
  heard(*r);
  if (g) {
    heard(*g);
    autoTitle(*r, *g);
  }
  last = {radio, group, now()};
  if (events_) events_->publish(affiliationEvent(*r, g));
  if (logsAffiliation(*r, g)) logEvent(affiliationLine(*r, g), 'a');
}

// With FILTERLOG a radio above the threshold is logged only for a group within it.
bool TrunkSys::logsAffiliation(const designation& radio, const designation* group) const {
  if (!settings().filterLog) return true;
  std::uint8_t threshold = scanThreshold();
  if (effectivePriority(radio) <= threshold) return true;
  return group && effectivePriority(*group) <= threshold;
}

std::string TrunkSys::affiliationLine(const designation& radio, const designation* group) const {
  constexpr int width = designation::maxTitleLength;
  std::string radioTitle(radio.titleText());
  std::string radioId = shownId(radio.id, 'I');
  if (!group) {
    return formatted("%*.*s %s Unaf      %-*.*s", width, width, radioTitle.c_str(), radioId.c_str(), width, width, "");
  }
  std::string groupTitle(group->titleText());
  return formatted("%*.*s %s Af-> %s %-*.*s", width, width, radioTitle.c_str(), radioId.c_str(),
                   shownId(group->id, 'G').c_str(), width, width, groupTitle.c_str());
}

// The radio is logged by the affiliation letter, beside the radios' other doings.
void TrunkSys::noteUnitEnable(RadioId radio, std::uint8_t code) {
  designation* r = findRadio(radio);
  heard(*r);
  if (events_) events_->publish(unitEnableEvent(*r, code));
  std::string title(r->titleText());
  constexpr int width = designation::maxTitleLength;
  logEvent(formatted(currentIdFormat() == IdFormat::hex ? "%*.*s #%.4X %s" : "%*.*s %5u %s", width, width,
                     title.c_str(), r->id, unitEnableText(code).c_str()),
           'a');
}

void TrunkSys::notePatch(std::uint16_t patchId, std::uint16_t group, char bankCode) {
  patchTracker_->notePatch(patchId, group, bankCode);
}

void TrunkSys::markConfirmedSite() {
  typeLabel = "E-GE";
  followActiveOnly = 1;
  std::replace(bankCodes, bankCodes + bankCount, '?', '0');
}

designation* TrunkSys::findGroup(std::uint16_t id, char code) {
  char& bankCode = bankCodes[bankOf(id)];
  if (bankCode == '2') {
    id = static_cast<std::uint16_t>(id & ~type2MemberBits);
  } else if (isLetterIn(bankCode, 'A', 'N')) {
    if (code != 0 && code != bankCode) bankCode = code;
    id = withoutMemberBits(id, bankCode);
  } else if (isLetterIn(bankCode, 'a', 'n')) {
    if (code != 0) bankCode = hybridBankCode(bankCode, code);
    id = withoutMemberBits(id, bankCode);
  }
  return groups_->findOrCreate(id, 0);
}

designation* TrunkSys::findRadio(RadioId id) { return radios_->findOrCreate(id, 0); }

patchedGroups* TrunkSys::findPatch(std::uint16_t id, int onlyFind) { return patches_->findOrCreate(id, onlyFind); }

void TrunkSys::logEvent(std::string_view text, char letter) {
  char where = dispositionTable().disposition(letter);
  if (where == 'd' || where == 'b') pageLog_->append(timeText() + " " + std::string(text) + "\n");
  if (where == 's' || where == 'b') {
    std::string event(text);
    eventLog_->addLine(formatted("%.*s %-*.*s", timeOfDayLength, timeText().c_str() + timeOfDayOffset, logTextWidth,
                                 logTextWidth, event.c_str()));
  }
}

const std::string& TrunkSys::timeText() {
  std::uint32_t second = now();
  if (second == timeTextSecond_ && !timeText_.empty()) return timeText_;
  std::time_t seconds = second;
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return timeText_;
  timeText_ = formatted("%.3s%3d %.2d:%.2d:%.2d ", monthNames[local.tm_mon], local.tm_mday, local.tm_hour,
                        local.tm_min, local.tm_sec);
  timeTextSecond_ = second;
  return timeText_;
}

}  // namespace zembrix
