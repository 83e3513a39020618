#include "ids/desig_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doubles/ids_state.h"
#include "doubles/ids_test_files.h"
#include "platform/common/settings.h"

namespace zembrix {
namespace {

using testing::fatalScreenText;
using testing::IdsTempDir;
using testing::outputOfFatal;

class DesigListTest : public testing::IdsStateTest {
 protected:
  std::string missing() const { return dir.file("absent.txt"); }

  designation* addNamed(DesigList& list, std::uint16_t id, const char* title) {
    designation* r = list.findOrCreate(id, 0);
    r->setTitle(title);
    return r;
  }

  template <class List>
  static std::vector<std::uint16_t> ids(const List& list) {
    std::vector<std::uint16_t> result;
    list.forEach([&](auto* record) { result.push_back(record->id); });
    return result;
  }

  IdsTempDir dir;
};

TEST_F(DesigListTest, FindOrCreateMakesDefaultsOnlyWhenAsked) {
  DesigList radios(missing());
  EXPECT_EQ(radios.findOrCreate(0x0123, 1), nullptr);
  EXPECT_EQ(radios.count(), 0u);

  designation* made = radios.findOrCreate(0x0123, 0);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(radios.count(), 1u);
  EXPECT_EQ(made->id, 0x0123);
  EXPECT_EQ(made->titleText(), "?");
  EXPECT_EQ(made->priority, 0);
  EXPECT_EQ(made->colour, 7);
  EXPECT_EQ(made->bankCode, '?');
  EXPECT_EQ(made->kind, 'I');
  EXPECT_EQ(made->lastNoted, recordNow);
  EXPECT_EQ(made->hits, 0u);
  EXPECT_EQ(made->usage, 0);
  EXPECT_EQ(radios.findOrCreate(0x0123, 1), made);
  EXPECT_EQ(radios.findOrCreate(0x0123, 0), made);
  EXPECT_EQ(radios.count(), 1u);
}

TEST_F(DesigListTest, GroupListMarksEveryRecordItHandsOut) {
  GroupDesigList groups(missing());
  EXPECT_STREQ(groups.defaultBankCodes, "????????");
  designation* made = groups.findOrCreate(0x0040, 0);
  EXPECT_EQ(made->kind, 'G');
  made->kind = 'I';
  DesigList& asRadioList = groups;
  EXPECT_EQ(asRadioList.findOrCreate(0x0040, 1), made);
  EXPECT_EQ(made->kind, 'G');
  EXPECT_EQ(groups.findOrCreate(0x0041, 1), nullptr);
}

TEST_F(DesigListTest, PatchListMakesEmptyPatches) {
  PatchDesigList patches(missing());
  EXPECT_EQ(patches.findOrCreate(0x0300, 1), nullptr);
  patchedGroups* made = patches.findOrCreate(0x0300, 0);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->id, 0x0300);
  EXPECT_EQ(made->kind, 'P');
  EXPECT_EQ(made->bankCode, '0');
  EXPECT_EQ(made->titleText(), "?");
  EXPECT_EQ(made->members.count(), 0u);
  EXPECT_EQ(patches.findOrCreate(0x0300, 0), made);
  EXPECT_EQ(patches.count(), 1u);
}

TEST_F(DesigListTest, DuplicateIdsInAFileStopTheProgram) {
  struct Case {
    const char* fileName;
    int list;  // 0 radios, 1 groups, 2 patches
    const char* message;
  };
  const Case cases[] = {
      {"1234Ids.txt", 0, "Radio #00ab is duplicated!"},
      {"1234Grp.txt", 1, "Group #00ab is duplicated!"},
      {"1234Ptch.txt", 2, "Patch #00ab is duplicated!"},
  };
  for (bool dec : {false, true}) {
    dec ? useDec() : useHex();
    for (const Case& c : cases) {
      std::string name = dir.write(c.fileName, "0001,7,0,\"One\"\n00AB,7,0,\"First\"\n00ab,7,0,\"Again\"\n");
      std::string output = outputOfFatal([&] {
        if (c.list == 0) DesigList radios(name);
        if (c.list == 1) GroupDesigList groups(name);
        if (c.list == 2) PatchDesigList patches(name);
      });
      EXPECT_EQ(output, fatalScreenText(c.message));
    }
  }
}

TEST_F(DesigListTest, SavingAnEmptyListLeavesTheFilesAlone) {
  dir.write("1234Ids.txt", "old list\n");
  dir.write("1234Ids.bak", "older list\n");
  DesigList radios(missing());
  radios.save(dir.file("1234Ids.txt"));
  GroupDesigList groups(missing());
  groups.save(dir.file("1234Grp.txt"));
  PatchDesigList patches(missing());
  patches.save(dir.file("1234Ptch.txt"));
  EXPECT_EQ(dir.read("1234Ids.txt"), "old list\n");
  EXPECT_EQ(dir.read("1234Ids.bak"), "older list\n");
  EXPECT_FALSE(dir.exists("1234Grp.txt"));
  EXPECT_FALSE(dir.exists("1234Ptch.txt"));
}

TEST_F(DesigListTest, SavingKeepsThePreviousFileAsBackup) {
  std::string name = dir.write("1234Ptch.txt", "0001,7,0,\"Old patch\"\n");
  PatchDesigList patches(name);
  patches.findOrCreate(0x0002, 0)->setTitle("New patch");
  patches.save(name);
  EXPECT_EQ(dir.read("1234Ptch.bak"), "0001,7,0,\"Old patch\"\n");
  PatchDesigList reread(name);
  EXPECT_EQ(ids(reread), (std::vector<std::uint16_t>{1, 2}));
  EXPECT_EQ(reread.find(2)->titleText(), "New patch");
}

TEST_F(DesigListTest, OpenFailureWhenSavingIsFatal) {
  std::string unwritable = dir.file("no-such-folder/1234Ids.txt");
  // Each save as the first of a run: a failed save stops all saving after it.
  DesigList radios(missing());
  radios.findOrCreate(1, 0);
  EXPECT_EQ(outputOfFatal([&] { radios.save(unwritable); }),
            fatalScreenText("open of " + unwritable + " for write failed\r\nNo such file or directory"));
  saveGuard() = {};
  GroupDesigList groups(missing());
  groups.findOrCreate(1, 0);
  EXPECT_EQ(outputOfFatal([&] { groups.save(unwritable); }),
            fatalScreenText("open of group file for write failed!\r\n" + unwritable + ": No such file or directory"));
  saveGuard() = {};
  PatchDesigList patches(missing());
  patches.findOrCreate(1, 0);
  EXPECT_EQ(outputOfFatal([&] { patches.save(unwritable); }),
            fatalScreenText("open of " + unwritable + " for write failed\r\nNo such file or directory"));
}

TEST_F(DesigListTest, FleetMapLetterDropsMemberIdsAndClassifiesGroups) {
  GroupDesigList groups(missing());
  for (std::uint16_t id : {0x0020, 0x0025, 0x0030, 0x1FF0, 0x1FF1, 0x2025}) groups.findOrCreate(id, 0);
  groups.applyBankCode(0, 'A');
  EXPECT_EQ(ids(groups), (std::vector<std::uint16_t>{0x0020, 0x0030, 0x1FF0, 0x2025}));
  EXPECT_EQ(groups.find(0x0020)->bankCode, 'A');
  EXPECT_EQ(groups.find(0x1FF0)->bankCode, 'A');
  EXPECT_EQ(groups.find(0x2025)->bankCode, '?');  // bank 1 is not touched
}

TEST_F(DesigListTest, TypeTwoBankKeepsOnlyMultiplesOfSixteen) {
  GroupDesigList groups(missing());
  for (std::uint16_t id : {0x0010, 0x0013, 0x0018, 0x0020, 0x4013}) groups.findOrCreate(id, 0);
  groups.applyType2(0);
  EXPECT_EQ(ids(groups), (std::vector<std::uint16_t>{0x0010, 0x0020, 0x4013}));
  EXPECT_EQ(groups.find(0x0010)->bankCode, '2');
  EXPECT_EQ(groups.find(0x0020)->bankCode, '2');
  EXPECT_EQ(groups.find(0x4013)->bankCode, '?');
}

TEST_F(DesigListTest, MergeFoldsNamedRadiosAndDropsUnnamedOnes) {
  DesigList radios(missing());
  designation* unit5 = addNamed(radios, 0x0035, "Unit 5");
  unit5->hits = 17;
  unit5->usage = 3;
  unit5->priority = 8;
  unit5->colour = 44;
  unit5->lastNoted = 1234;
  addNamed(radios, 0x0036, "?");
  addNamed(radios, 0x0027, "[#0040]Fire");  // an ID title is a placeholder too
  addNamed(radios, 0x0007, "Unit 7");       // no subfleet bits: stays
  addNamed(radios, 0x2035, "Other bank");
  radios.mergeRadios(0, 'A');

  EXPECT_EQ(ids(radios), (std::vector<std::uint16_t>{0x0005, 0x0007, 0x2035}));
  const designation* folded = radios.find(0x0005);
  EXPECT_EQ(folded->titleText(), "Unit 5");
  EXPECT_EQ(folded->hits, 17u);
  EXPECT_EQ(folded->usage, 3);
  EXPECT_EQ(folded->priority, 8);
  EXPECT_EQ(folded->colour, 44);
  EXPECT_EQ(folded->lastNoted, 1234u);
  EXPECT_EQ(radios.find(0x0007)->titleText(), "Unit 7");
}

TEST_F(DesigListTest, LaterRadioOfAFoldWinsOverEarlierOnesAndExistingRecords) {
  DesigList radios(missing());
  addNamed(radios, 0x0005, "Existing");
  addNamed(radios, 0x0015, "First fold");
  addNamed(radios, 0x0035, "Last fold");
  radios.mergeRadios(0, 'A');
  EXPECT_EQ(ids(radios), (std::vector<std::uint16_t>{0x0005}));
  EXPECT_EQ(radios.find(0x0005)->titleText(), "Last fold");
}

TEST_F(DesigListTest, NoFoldForHybridBanksOrLurkingTypeTwoRadios) {
  struct Case {
    const char* what;
    char letter;
    bool lurk;
  };
  for (Case c : {Case{"hybrid code", 'a', false}, Case{"TYPE2LURK", 'A', true}}) {
    settings().type2Lurk = c.lurk;
    DesigList radios(missing());
    addNamed(radios, 0x0035, "Unit 5");
    addNamed(radios, 0x0036, "?");
    radios.mergeRadios(0, c.letter);
    EXPECT_EQ(ids(radios), (std::vector<std::uint16_t>{0x0035, 0x0036})) << c.what;
  }
}

TEST_F(DesigListTest, BankInUse) {
  GroupDesigList groups(missing());
  for (int bank = 0; bank < 8; ++bank) EXPECT_FALSE(groups.bankInUse(bank));
  groups.findOrCreate(0x5FFF, 0);
  groups.findOrCreate(0x0000, 0);
  for (int bank = 0; bank < 8; ++bank) EXPECT_EQ(groups.bankInUse(bank), bank == 0 || bank == 2) << bank;
}

TEST_F(DesigListTest, BankSetUpAppliesEachBanksCode) {
  struct Case {
    const char* what;
    const char* codes;
    char plan;
    bool lurk;
    const char* codesAfter;
    const char* usedAfter;
    std::vector<std::uint16_t> groupsAfter;
    std::vector<std::uint16_t> radiosAfter;
  };
  // Groups 0x0020, 0x0025, 0x0013 in bank 0 and 0x2013 in bank 1; radios 0x0035 "Unit 5", 0x0036 "?".
  const Case cases[] = {
      {"no codes, plan 8", "????????", '8', false, "????????", "yynnnnnn",
       {0x0013, 0x0020, 0x0025, 0x2013}, {0x0035, 0x0036}},
      {"no codes, plan S", "????????", 'S', false, "????????", "yynnnnnn",
       {0x0013, 0x0020, 0x0025, 0x2013}, {0x0035, 0x0036}},
      {"no codes, other plan", "????????", '0', false, "22222222", "ynnnnnnn", {0x0020}, {0x0035, 0x0036}},
      {"type 2 then plan 0", "2???????", '0', false, "22222222", "ynnnnnnn", {0x0020}, {0x0035, 0x0036}},
      {"fleet map A", "A0000000", '8', false, "A0000000", "yynnnnnn", {0x0020, 0x2013}, {0x0005}},
      {"lower-case a", "a0000000", '8', false, "a0000000", "yynnnnnn", {0x0020, 0x2013}, {0x0035, 0x0036}},
      {"A with TYPE2LURK", "A0000000", '8', true, "A0000000", "yynnnnnn", {0x0020, 0x2013}, {0x0035, 0x0036}},
      // M keeps only member 0 of a bank, and its subfleet field is above both radios.
      {"fleet map M", "M0000000", '8', false, "M0000000", "nynnnnnn", {0x2013}, {0x0035, 0x0036}},
      {"lower-case m", "m0000000", '8', false, "m0000000", "nynnnnnn", {0x2013}, {0x0035, 0x0036}},
      {"N is left alone", "N0000000", '8', false, "N0000000", "yynnnnnn",
       {0x0013, 0x0020, 0x0025, 0x2013}, {0x0035, 0x0036}},
  };
  for (const Case& c : cases) {
    settings().type2Lurk = c.lurk;
    GroupDesigList groups(missing());
    for (std::uint16_t id : {0x0020, 0x0025, 0x0013, 0x2013}) groups.findOrCreate(id, 0);
    DesigList radios(missing());
    addNamed(radios, 0x0035, "Unit 5");
    addNamed(radios, 0x0036, "?");
    char codes[9];
    std::copy_n(c.codes, 9, codes);
    char used[9] = "xxxxxxxx";
    setUpBanks(codes, used, c.plan, groups, radios);
    EXPECT_STREQ(codes, c.codesAfter) << c.what;
    EXPECT_STREQ(used, c.usedAfter) << c.what;
    EXPECT_EQ(ids(groups), c.groupsAfter) << c.what;
    EXPECT_EQ(ids(radios), c.radiosAfter) << c.what;
  }
}

TEST_F(DesigListTest, LowerCaseBankCodeClassifiesGroupsWithItsUpperCaseLetter) {
  GroupDesigList groups(missing());
  groups.findOrCreate(0x0020, 0);  // member bits of B
  groups.findOrCreate(0x0040, 0);
  DesigList radios(missing());
  char codes[9] = "b???????";
  char used[9] = "";
  setUpBanks(codes, used, '8', groups, radios);
  EXPECT_EQ(ids(groups), (std::vector<std::uint16_t>{0x0040}));
  ASSERT_NE(groups.find(0x0040), nullptr);
  EXPECT_EQ(groups.find(0x0040)->bankCode, 'B');
  EXPECT_STREQ(codes, "b???????");
}

}  // namespace
}  // namespace zembrix
