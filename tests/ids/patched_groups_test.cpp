#include "ids/patched_groups.h"

#include <gtest/gtest.h>

#include <string>

#include "doubles/ids_state.h"

namespace zembrix {
namespace {

designation group(std::uint16_t id, const char* title, std::uint8_t priority, std::uint8_t colour) {
  designation g;
  g.id = id;
  g.kind = 'G';
  g.setTitle(title);
  g.priority = priority;
  g.colour = colour;
  return g;
}

class PatchedGroupsTest : public testing::IdsStateTest {};

TEST_F(PatchedGroupsTest, FirstGroupNamesThePatchInEitherFormat) {
  struct Case {
    const char* groupTitle;
    const char* patchTitle;
  };
  const Case cases[] = {
      {"Harbor Patrol North", "Harbor Patrol No etc"},
      {"Fire", "Fire etc"},
      {"Sixteen chars ok", "Sixteen chars ok etc"},
      {"A title of twenty-five ch", "A title of twent etc"},
  };
  for (bool dec : {false, true}) {
    dec ? useDec() : useHex();
    for (const Case& c : cases) {
      designation first = group(0x0123, c.groupTitle, 5, 12);
      patchedGroups patch(0x4567, &first);
      EXPECT_EQ(patch.titleText(), c.patchTitle) << c.groupTitle << (dec ? " in Dec" : " in Hex");
      EXPECT_EQ(patch.id, 0x4567);
      EXPECT_EQ(patch.kind, 'P');
      EXPECT_EQ(patch.bankCode, '0');
      EXPECT_EQ(patch.priority, 5);
      EXPECT_EQ(patch.colour, 12);
      EXPECT_EQ(patch.members.find(0x0123), &first);
      EXPECT_EQ(patch.members.count(), 1u);
    }
  }
}

TEST_F(PatchedGroupsTest, MoreImportantGroupRetitlesADerivedName) {
  designation harbor = group(0x0100, "Harbor Patrol North", 5, 12);
  designation police = group(0x0200, "Police Tactical 2", 0, 3);
  designation lesser = group(0x0300, "Public Works", 40, 9);
  patchedGroups patch(0x0800, &harbor);

  patch.addGroup(&lesser);
  EXPECT_EQ(patch.titleText(), "Harbor Patrol No etc");
  EXPECT_EQ(patch.priority, 5);

  patch.addGroup(&police);
  EXPECT_EQ(patch.titleText(), "Police Tac etc");
  EXPECT_EQ(patch.priority, 0);
  EXPECT_EQ(patch.colour, 3);
  EXPECT_EQ(patch.members.count(), 3u);
  for (std::uint16_t id : {0x0100, 0x0200, 0x0300}) EXPECT_NE(patch.members.find(id), nullptr) << id;
}

TEST_F(PatchedGroupsTest, TypedInNameStaysWithItsColourAndPriority) {
  designation fire = group(0x0010, "Fire", 20, 12);
  designation police = group(0x0020, "Police Tactical 2", 0, 3);
  patchedGroups patch(0x0900, &fire);
  patch.setTitle("Mutual aid");
  patch.priority = 30;
  patch.colour = 14;
  patch.addGroup(&police);
  EXPECT_EQ(patch.titleText(), "Mutual aid");
  EXPECT_EQ(patch.priority, 30);
  EXPECT_EQ(patch.colour, 14);
  EXPECT_EQ(patch.members.find(0x0020), &police);
}

TEST_F(PatchedGroupsTest, EmptyPatchAndRemovingItsGroups) {
  patchedGroups patch(0x0042);
  EXPECT_EQ(patch.titleText(), "?");
  EXPECT_EQ(patch.kind, 'P');
  EXPECT_EQ(patch.bankCode, '0');
  EXPECT_EQ(patch.lastNoted, recordNow);
  EXPECT_EQ(patch.members.count(), 0u);

  designation fire = group(0x0010, "Fire", 0, 12);
  // A patch first named by hand ("?" has no " etc") keeps its name.
  patch.addGroup(&fire);
  EXPECT_EQ(patch.titleText(), "?");
  patch.removeGroup(&fire);
  EXPECT_EQ(patch.members.find(0x0010), nullptr);
  EXPECT_EQ(patch.members.count(), 0u);
  EXPECT_EQ(fire.titleText(), "Fire");  // the group itself is not touched

  patchedGroups unread;
  EXPECT_EQ(unread.id, 0);
  EXPECT_EQ(unread.kind, 'P');
}

}  // namespace
}  // namespace zembrix
