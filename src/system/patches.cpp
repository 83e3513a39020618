#include "system/patches.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <utility>

#include "ids/fleet_map.h"
#include "platform/common/formatted.h"
#include "platform/pc/fatal.h"
#include "system/disposition_table.h"
#include "system/system_events.h"

namespace zembrix {

namespace {

constexpr char patchEvent = 'p';

struct LogForms {
  const char* hex;
  const char* dec;
};

constexpr LogForms newPatchText{"New Patch id #%.4X, group #%.4X(%s)", "New Patch id %5u, group %5u(%s)"};
constexpr LogForms addedText{"Add2Patch id #%.4X, group #%.4X(%s)", "Add2Patch id %5u, group %5u(%s)"};
constexpr LogForms removedText{"Remove from Patch/MSEL #%.4X, group #%.4X(%s)",
                               "Remove from Patch/MSEL %5u, group %5u(%s)"};
constexpr LogForms expiredText{"patch id #%.4X not present.", "patch id %5u not present."};

const char* formOf(const LogForms& forms) { return dispositionTable().disposition('f') == 'v' ? forms.hex : forms.dec; }

std::string memberText(const LogForms& forms, std::uint16_t patchId, std::uint16_t groupId, const designation& group) {
  std::string title(group.titleText());
  return formatted(formOf(forms), patchId, groupId, title.c_str());
}

bool hasMembers(const patchedGroups& patch) { return patch.members.count() > 0; }

bool isMember(const patchedGroups& patch, const designation& group) { return patch.members.find(group.id) == &group; }

// Seconds a patch keeps its members without an announcement; 0: for ever.
std::uint32_t patchLifetime() {
  switch (dispositionTable().disposition('l')) {
    case 'x': return 3;
    case 'y': return 10;
    default: return 0;
  }
}

}  // namespace

PatchTracker::PatchTracker(Links links) : links_(std::move(links)) {}

// The announcement's code replaces an unknown or fleet-map code of the
// group's bank; a hybrid bank stays hybrid.
void PatchTracker::takeBankCode(std::uint16_t groupId, char code) {
  char& bank = links_.bankCodes[bankOf(groupId)];
  if ((bank == '?' && code != 'A') || (bank >= 'A' && bank <= 'N')) {
    bank = code;
  } else if (bank >= 'a' && bank <= 'n') {
    bank = hybridBankCode(bank, code);
  }
}

void PatchTracker::notePatch(std::uint16_t patchId, std::uint16_t groupId, char code) {
  takeBankCode(groupId, code);
  std::uint32_t now = links_.now();
  designation& group = *links_.findGroup(groupId, code);
  group.lastNoted = now;
  patchesPresent = true;

  patchedGroups* patch = links_.patches.findOrCreate(patchId, 1);
  if (!patch) {
    patch = new (std::nothrow) patchedGroups(patchId, &group);
    if (!patch) fatal("failed to allocate class patchedGroups!");
    links_.patches.insert(patch);
    links_.logEvent(memberText(newPatchText, patchId, groupId, group), patchEvent);
    publish(EventKind::patchCreated, *patch, &group);
  } else if (!isMember(*patch, group)) {
    patch->addGroup(&group);
    links_.logEvent(memberText(addedText, patchId, groupId, group), patchEvent);
    publish(EventKind::patchGroupAdded, *patch, &group);
  }
  patch->lastNoted = now;
  removeFromOtherPatches(*patch, group);
}

void PatchTracker::removeFromOtherPatches(const patchedGroups& patch, designation& group) {
  links_.patches.forEach([&](patchedGroups* other) {
    if (other == &patch || !hasMembers(*other) || !isMember(*other, group)) return;
    other->removeGroup(&group);
    links_.logEvent(memberText(removedText, other->id, group.id, group), patchEvent);
    publish(EventKind::patchMoved, patch, &group, other);
  });
}

void PatchTracker::expirePatches() {
  std::uint32_t lifetime = patchLifetime();
  if (links_.patches.count() == 0 || lifetime == 0) return;
  patchesPresent = false;
  std::uint32_t now = links_.now();
  links_.patches.forEach([&](patchedGroups* patch) {
    if (hasMembers(*patch) && now - patch->lastNoted > lifetime) {
      links_.logEvent(formatted(formOf(expiredText), patch->id), patchEvent);
      publish(EventKind::patchExpired, *patch, nullptr);
      patch->members.clear();
    }
    if (hasMembers(*patch)) patchesPresent = true;
  });
}

void PatchTracker::publish(EventKind kind, const patchedGroups& patch, const designation* group,
                           const patchedGroups* from) {
  EventSink* sink = links_.events ? links_.events() : nullptr;
  if (!sink) return;
  TrackerEvent event{kind, {}};
  addParty(event, "patch", "patch_title", &patch);
  if (group) addParty(event, "group", "group_title", group);
  if (from) addParty(event, "from_patch", "from_patch_title", from);
  sink->publish(event);
}

}  // namespace zembrix
