#include "ids/patched_groups.h"

#include <string>

#include "ids/id_text.h"

namespace zembrix {

namespace {

// Keeps the patch title with its ID text within 25 characters.
constexpr std::size_t titleRoom = 21;

}  // namespace

patchedGroups::patchedGroups(std::uint16_t patchId) {
  id = patchId;
  bankCode = '0';
  kind = 'P';
}

patchedGroups::patchedGroups(std::uint16_t patchId, designation* firstGroup) {
  id = patchId;
  bankCode = '0';
  // Still titled as a plain ID here, so the first name keeps more of the group's title.
  takeTitleFrom(*firstGroup);
  kind = 'P';
  members.insert(firstGroup);
}

void patchedGroups::takeTitleFrom(const designation& group) {
  std::size_t idLength = idText(*this).size();
  std::size_t keep = idLength < titleRoom ? titleRoom - idLength : 0;
  std::string name(group.titleText().substr(0, keep));
  setTitle(name + " etc");
  colour = group.colour;
  priority = group.priority;
}

void patchedGroups::addGroup(designation* group) {
  if (group->priority < priority && titleText().find(" etc") != std::string_view::npos) takeTitleFrom(*group);
  members.insert(group);
}

}  // namespace zembrix
