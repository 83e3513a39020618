// A patch: a record of its own plus the groups in it (owned by the group list).
#pragma once

#include <cstdint>

#include "ids/designation.h"
#include "ids/ptr_map.h"

namespace zembrix {

struct patchedGroups : designation {
  patchedGroups() : patchedGroups(0) {}
  explicit patchedGroups(std::uint16_t patchId);
  patchedGroups(std::uint16_t patchId, designation* firstGroup);
  virtual ~patchedGroups() = default;

  // Names the patch after the start of the group's title and " etc", short
  // enough to fit beside the patch's ID text; takes the group's colour and priority.
  void takeTitleFrom(const designation& group);
  // Retitles only while the name is still a derived one (" etc").
  void addGroup(designation* group);
  void removeGroup(designation* group) { members.remove(group); }

  ptrMap<designation> members;
};

}  // namespace zembrix
