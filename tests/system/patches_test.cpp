#include "system/patches.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "doubles/ids_state.h"
#include "doubles/ids_test_files.h"
#include "doubles/readme_event_table.h"
#include "doubles/recording_event_sink.h"
#include "system/disposition_table.h"

namespace zembrix {
namespace {

using testing::IdsStateTest;
using testing::IdsTempDir;
using testing::RecordingEventSink;
using Lines = std::vector<std::string>;

constexpr std::uint32_t start = 1000;

// A system's patch and group lists, starting empty, with a clock the test sets
// and the log lines kept in order. Groups of a "type-2" ID come back with their
// low four bits cleared, as a system's group look-up gives them.
struct PatchScene {
  PatchScene() {
    std::strcpy(bankCodes, "00000000");
    const std::pair<std::uint16_t, const char*> named[] = {
        {0x0101, "Fire"}, {0x0102, "Police"}, {0x0105, "Harbor"}, {0x0120, "Works"}};
    for (auto [id, title] : named) groups.findOrCreate(id, 0)->setTitle(title);
  }

  void note(std::uint16_t patchId, std::uint16_t groupId) { tracker.notePatch(patchId, groupId, '0'); }
  // The lines logged since the last call.
  Lines logged() { return std::exchange(lines, {}); }
  std::vector<std::uint16_t> members(std::uint16_t patchId) const {
    std::vector<std::uint16_t> ids;
    if (const patchedGroups* patch = patches.find(patchId))
      patch->members.forEach([&](const designation* group) { ids.push_back(group->id); });
    return ids;
  }

  IdsTempDir dir;
  PatchDesigList patches{dir.file("0001Ptch.txt")};
  GroupDesigList groups{dir.file("0001Grp.txt")};
  char bankCodes[9];
  std::uint32_t now = start;
  Lines lines;
  std::vector<char> letters;
  std::vector<std::pair<std::uint16_t, char>> lookUps;
  PatchTracker tracker{{patches, bankCodes,
                        [this](std::uint16_t id, char code) {
                          lookUps.emplace_back(id, code);
                          std::uint16_t group = (id & 0x0FF0) == 0x0120 ? id & 0xFFF0 : id;
                          return groups.findOrCreate(group, 0);
                        },
                        [this] { return now; },
                        [this](const std::string& text, char letter) {
                          lines.push_back(text);
                          letters.push_back(letter);
                        },
                        [this] { return &events; }}};
  RecordingEventSink events;
};

class PatchesTest : public IdsStateTest {};

TEST_F(PatchesTest, AnnouncementsMakeAddMoveAndRepeatInBothFormats) {
  struct Format {
    char letter;  // of the Fmt option
    Lines made, repeated, moved, masked;
  };
  const Format formats[] = {
      {'v',
       {"New Patch id #0101, group #0101(Fire)", "Add2Patch id #0101, group #0102(Police)"},
       {},
       {"New Patch id #0105, group #0105(Harbor)", "Add2Patch id #0105, group #0102(Police)",
        "Remove from Patch/MSEL #0101, group #0102(Police)"},
       {"New Patch id #0200, group #0123(Works)", "Add2Patch id #0105, group #0125(Works)",
        "Remove from Patch/MSEL #0200, group #0120(Works)"}},
      {'u',
       {"New Patch id   257, group   257(Fire)", "Add2Patch id   257, group   258(Police)"},
       {},
       {"New Patch id   261, group   261(Harbor)", "Add2Patch id   261, group   258(Police)",
        "Remove from Patch/MSEL   257, group   258(Police)"},
       {"New Patch id   512, group   291(Works)", "Add2Patch id   261, group   293(Works)",
        "Remove from Patch/MSEL   512, group   288(Works)"}},
      {'w',
       {"New Patch id 02-001, group 02-001(Fire)", "Add2Patch id 02-001, group 02-002(Police)"},
       {},
       {"New Patch id 02-005, group 02-005(Harbor)", "Add2Patch id 02-005, group 02-002(Police)",
        "Remove from Patch/MSEL 02-001, group 02-002(Police)"},
       {"New Patch id 04-000, group 02-043(Works)", "Add2Patch id 02-005, group 02-045(Works)",
        "Remove from Patch/MSEL 04-000, group 02-040(Works)"}},
  };
  for (const Format& f : formats) {
    SCOPED_TRACE(f.letter);
    dispositionTable().setDisposition('f', f.letter);
    PatchScene scene;

    scene.note(0x0101, 0x0101);
    scene.note(0x0101, 0x0102);
    EXPECT_EQ(scene.logged(), f.made);
    EXPECT_EQ(scene.members(0x0101), (std::vector<std::uint16_t>{0x0101, 0x0102}));
    EXPECT_EQ(scene.patches.find(0x0101)->titleText(), "Fire etc");

    scene.now = start + 1;
    scene.note(0x0101, 0x0101);
    scene.note(0x0101, 0x0102);
    EXPECT_EQ(scene.logged(), f.repeated);
    EXPECT_EQ(scene.patches.find(0x0101)->lastNoted, start + 1) << "a repeat refreshes the patch";

    scene.note(0x0105, 0x0105);
    scene.note(0x0105, 0x0102);
    EXPECT_EQ(scene.logged(), f.moved);
    EXPECT_EQ(scene.members(0x0101), (std::vector<std::uint16_t>{0x0101}));
    EXPECT_EQ(scene.members(0x0105), (std::vector<std::uint16_t>{0x0102, 0x0105}));

    // The adding lines name the ID announced, the removing line the group's own.
    scene.note(0x0200, 0x0123);
    scene.note(0x0105, 0x0125);
    EXPECT_EQ(scene.logged(), f.masked);
    EXPECT_EQ(scene.members(0x0105), (std::vector<std::uint16_t>{0x0102, 0x0105, 0x0120}));

    EXPECT_EQ(scene.letters, std::vector<char>(scene.letters.size(), 'p'));
    EXPECT_TRUE(scene.tracker.patchesPresent);
  }
}

TEST_F(PatchesTest, AnnouncementMarksTheGroupAndThePatchHeard) {
  PatchScene scene;
  scene.now = start + 7;
  scene.tracker.notePatch(0x0101, 0x0102, '0');
  EXPECT_EQ(scene.lookUps, (std::vector<std::pair<std::uint16_t, char>>{{0x0102, '0'}}));
  EXPECT_EQ(scene.groups.find(0x0102)->lastNoted, start + 7);
  EXPECT_EQ(scene.patches.find(0x0101)->lastNoted, start + 7);
  EXPECT_EQ(scene.patches.find(0x0101)->kind, 'P');
}

TEST_F(PatchesTest, PatchLifetimeForgetsTheMembersOnce) {
  struct Case {
    char life;
    std::uint32_t lastQuietSecond;  // the last check that keeps the members; 0: for ever
  };
  const Case cases[] = {{'x', 3}, {'y', 10}, {'z', 0}, {'i', 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.life);
    dispositionTable().setDisposition('l', c.life);
    PatchScene scene;
    scene.note(0x0101, 0x0101);
    scene.note(0x0101, 0x0102);
    scene.logged();

    if (c.lastQuietSecond == 0) {
      scene.now = start + 100000;
      scene.tracker.expirePatches();
      EXPECT_EQ(scene.logged(), Lines{});
      EXPECT_EQ(scene.members(0x0101).size(), 2u);
      EXPECT_TRUE(scene.tracker.patchesPresent);
      continue;
    }
    scene.now = start + c.lastQuietSecond;
    scene.tracker.expirePatches();
    EXPECT_EQ(scene.logged(), Lines{});
    EXPECT_TRUE(scene.tracker.patchesPresent);

    scene.now = start + c.lastQuietSecond + 1;
    scene.tracker.expirePatches();
    EXPECT_EQ(scene.logged(), Lines{"patch id #0101 not present."});
    EXPECT_EQ(scene.members(0x0101).size(), 0u);
    EXPECT_FALSE(scene.tracker.patchesPresent);

    scene.now += 5;
    scene.tracker.expirePatches();
    EXPECT_EQ(scene.logged(), Lines{}) << "no members, no second line";

    // The record stays, so members come back as additions.
    scene.note(0x0101, 0x0102);
    EXPECT_EQ(scene.logged(), Lines{"Add2Patch id #0101, group #0102(Police)"});
    EXPECT_TRUE(scene.tracker.patchesPresent);
  }
}

TEST_F(PatchesTest, PatchesPresentWhileAnyPatchKeepsMembers) {
  useDec();
  PatchScene scene;
  scene.note(0x0101, 0x0101);
  scene.now = start + 3;
  scene.note(0x0105, 0x0105);
  scene.logged();

  scene.now = start + 4;
  scene.tracker.expirePatches();
  EXPECT_EQ(scene.logged(), Lines{"patch id   257 not present."});
  EXPECT_TRUE(scene.tracker.patchesPresent);

  scene.now = start + 7;
  scene.tracker.expirePatches();
  EXPECT_EQ(scene.logged(), Lines{"patch id   261 not present."});
  EXPECT_FALSE(scene.tracker.patchesPresent);
}

TEST_F(PatchesTest, NoPatchesLeavesPatchesPresentAlone) {
  PatchScene scene;
  scene.tracker.patchesPresent = true;
  scene.now = start + 100;
  scene.tracker.expirePatches();
  EXPECT_TRUE(scene.tracker.patchesPresent);
  EXPECT_EQ(scene.logged(), Lines{});
}

TEST_F(PatchesTest, AnnouncementTakesTheBankCodeOfAnUnknownOrFleetMappedBank) {
  struct Case {
    char bank;
    char code;
    char after;
  };
  const Case cases[] = {
      {'?', '0', '0'}, {'?', 'A', '?'}, {'C', '0', '0'}, {'C', 'D', 'D'},
      {'c', 'D', 'd'}, {'2', 'D', '2'}, {'0', 'D', '0'}, {'N', 'B', 'B'},
      {'c', '0', 'c'}, {'n', '0', 'n'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((std::string{c.bank, ' ', c.code}));
    PatchScene scene;
    scene.bankCodes[1] = c.bank;
    scene.tracker.notePatch(0x2001, 0x2041, c.code);
    EXPECT_EQ(scene.bankCodes[1], c.after);
    EXPECT_EQ(std::string(scene.bankCodes).erase(1, 1), "0000000") << "only the group's bank";
    EXPECT_EQ(scene.lookUps.at(0).second, c.code);
  }
}

TEST_F(PatchesTest, MembershipChangesBecomeEventsWithTheirPatchesAndGroups) {
  PatchScene scene;
  dispositionTable().setDisposition('l', 'x');
  scene.note(0x0101, 0x0101);
  scene.note(0x0101, 0x0102);
  scene.note(0x0101, 0x0102);  // a repeat changes nothing
  scene.note(0x0105, 0x0102);  // Police moves to the other patch
  scene.now = start + 4;
  scene.tracker.expirePatches();

  struct Expected {
    const char* kind;
    std::int64_t patch, group, fromPatch;
    const char* groupTitle;
  };
  const std::vector<Expected> expected{
      {"patch_created", 0x0101, 0x0101, -1, "Fire"},
      {"patch_group_added", 0x0101, 0x0102, -1, "Police"},
      {"patch_created", 0x0105, 0x0102, -1, "Police"},
      {"patch_moved", 0x0105, 0x0102, 0x0101, "Police"},
      {"patch_expired", 0x0101, -1, -1, "<none>"},
      {"patch_expired", 0x0105, -1, -1, "<none>"},
  };
  ASSERT_EQ(scene.events.events.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const TrackerEvent& event = scene.events.events[i];
    SCOPED_TRACE(testing::fieldsText(event));
    EXPECT_STREQ(eventKindName(event.kind), expected[i].kind);
    EXPECT_EQ(testing::numberOf(event, "patch"), expected[i].patch);
    EXPECT_EQ(testing::numberOf(event, "group"), expected[i].group);
    EXPECT_EQ(testing::numberOf(event, "from_patch"), expected[i].fromPatch);
    EXPECT_EQ(testing::textOf(event, "group_title"), expected[i].groupTitle);
  }
  EXPECT_EQ(testing::undocumentedFields(scene.events.events), std::set<std::string>{}) << "in the README's events table";
}

}  // namespace
}  // namespace zembrix
