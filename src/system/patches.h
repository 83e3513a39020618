// Patch membership from the site's announcements: each names a patch and one
// member group. A group is in at most one patch at a time, and a patch whose
// announcements stop longer than the patch lifetime loses its members.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ids/desig_list.h"
#include "ids/designation.h"
#include "events/tracker_event.h"

namespace zembrix {

class PatchTracker {
 public:
  struct Links {
    PatchDesigList& patches;
    char (&bankCodes)[9];
    std::function<designation*(std::uint16_t id, char code)> findGroup;
    std::function<std::uint32_t()> now;
    std::function<void(const std::string& text, char letter)> logEvent;
    // Where membership changes go as events; null when nobody listens.
    std::function<EventSink*()> events;
  };

  explicit PatchTracker(Links links);

  // One announcement: the group joins the patch and leaves every other one.
  void notePatch(std::uint16_t patchId, std::uint16_t groupId, char code);
  // Members of patches not announced for longer than the lifetime are forgotten.
  void expirePatches();

  // Set while some patch may have members: only then are group calls looked up
  // in the patch list.
  bool patchesPresent = false;

 private:
  void takeBankCode(std::uint16_t groupId, char code);
  void removeFromOtherPatches(const patchedGroups& patch, designation& group);
  void publish(EventKind kind, const patchedGroups& patch, const designation* group, const patchedGroups* from = nullptr);

  Links links_;
};

}  // namespace zembrix
