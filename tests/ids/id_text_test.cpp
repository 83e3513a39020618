#include "ids/id_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>

#include "doubles/ids_state.h"
#include "ids/afs.h"
#include "ids/fleet_map.h"

namespace zembrix {
namespace {

designation record(std::uint16_t id, char kind, char bankCode, const char* title = "?") {
  designation r;
  r.id = id;
  r.kind = kind;
  r.bankCode = bankCode;
  r.setTitle(title);
  return r;
}

class IdTextTest : public testing::IdsStateTest {};

TEST_F(IdTextTest, FleetMapFormForEveryLetterInBothCasesAndFormats) {
  struct Case {
    char letter;
    const char* ofE5A7;
    const char* of1234;
  };
  const Case cases[] = {
      {'A', "7 22-02 E5A7", "0 72-03 1234"}, {'B', "7 02-06 E5A7", "0 09-00 1234"},
      {'C', "7 01-03 E5A7", "0 04-04 1234"}, {'D', "7 00-02 E5A7", "0 00-09 1234"},
      {'E', "7 11-01 E5A7", "0 36-01 1234"}, {'F', "7 05-05 E5A7", "0 18-01 1234"},
      {'G', "7 05-02 E5A7", "0 18-00 1234"}, {'H', "7 02-03 E5A7", "0 09-00 1234"},
      {'I', "7 01-01 E5A7", "0 04-02 1234"}, {'J', "7 00-05 E5A7", "0 02-02 1234"},
      {'K', "7 00-05 E5A7", "0 01-02 1234"}, {'L', "6 00-09 E5A7", "0 00-04 1234"},
      {'M', "4 00-12 E5A7", "0 00-02 1234"}, {'N', "0 00-14 E5A7", "0 00-01 1234"},
  };
  for (const Case& c : cases) {
    for (char code : {c.letter, static_cast<char>(c.letter - 'A' + 'a')}) {
      for (IdFormat format : {IdFormat::hex, IdFormat::dec}) {
        // The kind does not matter once a record carries a fleet-map letter.
        EXPECT_EQ(idText(record(0xE5A7, 'I', code), format), c.ofE5A7) << code;
        EXPECT_EQ(idText(record(0x1234, 'G', code), format), c.of1234) << code;
      }
    }
  }
}

TEST_F(IdTextTest, PlainAndPatchForms) {
  struct Case {
    std::uint16_t id;
    char kind;
    char bankCode;
    const char* hex;
    const char* dec;
  };
  const Case cases[] = {
      {0, 'I', '?', "#0000", "    0"},
      {0x002A, 'G', '2', "#002A", "   42"},
      {0xBEEF, 'I', '0', "#BEEF", "48879"},
      {0x1234, 'G', 'O', "#1234", " 4660"},  // not a fleet-map letter
      {65535, 'P', '0', "Patch=#FFFF", "Patch=65535"},
      {0, 'P', '0', "Patch=#0000", "Patch=    0"},
  };
  for (const Case& c : cases) {
    designation r = record(c.id, c.kind, c.bankCode);
    EXPECT_EQ(idText(r, IdFormat::hex), c.hex);
    EXPECT_EQ(idText(r, IdFormat::dec), c.dec);
  }
}

TEST_F(IdTextTest, FormatFollowsTheFmtOptionAtEachCall) {
  designation r = record(0x002A, 'I', '?');
  EXPECT_EQ(idText(r), "#002A");
  dispositionTable().cycle('f');
  EXPECT_EQ(currentIdFormat(), IdFormat::dec);
  EXPECT_EQ(idText(r), "   42");
  dispositionTable().cycle('f');
  EXPECT_EQ(currentIdFormat(), IdFormat::afs);
  EXPECT_EQ(idText(r), "   42");
  dispositionTable().cycle('f');
  EXPECT_EQ(idText(r), "#002A");
}

// The published conversions of 4/4/3, and how other splits and IDs too wide
// for the split are shown.
TEST_F(IdTextTest, AfsTextOfPublishedGroupsAndOtherSplits) {
  struct Case {
    std::uint16_t id;
    AfsSplit split;
    const char* afs;
  };
  const Case cases[] = {
      {586, {}, "04-092"}, {161, {}, "01-041"}, {544, {}, "04-040"}, {0, {}, "00-000"},
      {2047, {}, "15-157"}, {2048, {}, ""},     {586, {5, 3, 3}, "09-12"}, {0xFFFF, {6, 5, 5}, "63-3131"},
  };
  for (const Case& c : cases) EXPECT_EQ(afsText(c.id, c.split), c.afs) << c.id;
}

TEST_F(IdTextTest, AfsFormShowsGroupsAndPatchesAndLeavesRadiosDecimal) {
  struct Case {
    std::uint16_t id;
    char kind;
    const char* text;
  };
  const Case cases[] = {
      {586, 'G', "04-092"}, {586, 'P', "Patch=04-092"}, {586, 'I', "  586"}, {22033, 'G', "22033"},
  };
  for (const Case& c : cases) EXPECT_EQ(idText(record(c.id, c.kind, '?'), IdFormat::afs), c.text) << c.id;
  settings().afsSplit = {5, 3, 3};
  EXPECT_EQ(idText(record(586, 'G', '?'), IdFormat::afs), "09-12");
  // A fleet-mapped group keeps its own form.
  EXPECT_EQ(idText(record(0x1234, 'G', 'A'), IdFormat::afs), "0 72-03 1234");
}

TEST_F(IdTextTest, AfsSplitSetting) {
  struct Case {
    const char* text;
    std::optional<AfsSplit> split;
  };
  const Case cases[] = {
      {"4,4,3", AfsSplit{4, 4, 3}}, {"6,5,5", AfsSplit{6, 5, 5}}, {"6,5,6", std::nullopt},
      {"4,4", std::nullopt},        {"4,0,3", std::nullopt},      {"4,4,3,", std::nullopt},
      {"4;4;3", std::nullopt},      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<AfsSplit> split = parseAfsSplit(c.text);
    ASSERT_EQ(split.has_value(), c.split.has_value()) << c.text;
    if (split) EXPECT_EQ(std::tuple(split->agencyBits, split->fleetBits, split->subfleetBits),
                         std::tuple(c.split->agencyBits, c.split->fleetBits, c.split->subfleetBits));
  }
}

TEST(FleetMapTest, MemberAndSubfleetMasksOfEveryLetter) {
  struct Case {
    char letter;
    std::uint16_t member, subfleet;
  };
  const Case cases[] = {
      {'A', 0x000F, 0x0030}, {'B', 0x003F, 0x01C0}, {'C', 0x007F, 0x0380}, {'D', 0x01FF, 0x1E00},
      {'E', 0x001F, 0x0060}, {'F', 0x001F, 0x00E0}, {'G', 0x003F, 0x00C0}, {'H', 0x007F, 0x0180},
      {'I', 0x00FF, 0x0300}, {'J', 0x00FF, 0x0700}, {'K', 0x00FF, 0x0F00}, {'L', 0x03FF, 0x3C00},
      {'M', 0x07FF, 0x7800}, {'N', 0x0FFF, 0xF000},
  };
  for (const Case& c : cases) {
    for (char code : {c.letter, static_cast<char>(c.letter - 'A' + 'a')}) {
      const FleetMap* map = fleetMapOf(code);
      ASSERT_NE(map, nullptr) << code;
      EXPECT_EQ(map->memberMask(), c.member) << code;
      EXPECT_EQ(map->subfleetMask(), c.subfleet) << code;
    }
  }
  for (char other : {'?', '0', '2', 'O', 'o', '@', '`'}) EXPECT_EQ(fleetMapOf(other), nullptr) << other;
}

TEST_F(IdTextTest, AutoTitleLabelsUnnamedRadiosAfterNamedGroups) {
  struct Case {
    const char* radioTitle;
    std::uint16_t groupId;
    const char* groupTitle;
    bool dec;
    const char* expected;
  };
  const Case cases[] = {
      {"?", 0x0042, "Fire Dispatch", false, "[#0042]Fire Dispatch"},
      {"?", 0x0042, "Fire Dispatch", true, "[00066]Fire Dispatch"},
      {"[#0042]Fire Dispatch", 0x0105, "Harbor", false, "[#0105]Harbor"},  // relabelled
      {"[00066]Fire Dispatch", 0x0105, "Harbor", false, "[#0105]Harbor"},
      {"Unit 5", 0x0042, "Fire Dispatch", false, "Unit 5"},                       // its own title
      {"?", 0x0042, "?", false, "?"},                                            // group unnamed
      {"[#0042]Fire", 0x0105, "[#0042]Fire", false, "[#0042]Fire"},              // group only labelled
      {"?", 0xFFFF, "Twenty-five characters ok", false, "[#FFFF]Twenty-five charac"},
      {"?", 0xFFFF, "Twenty-five characters ok", true, "[65535]Twenty-five charac"},
  };
  for (const Case& c : cases) {
    c.dec ? useDec() : useHex();
    designation radio = record(0x0035, 'I', '?', c.radioTitle);
    designation group = record(c.groupId, 'G', '?', c.groupTitle);
    autoTitle(radio, group);
    EXPECT_EQ(radio.titleText(), c.expected) << c.radioTitle << " / " << c.groupTitle;
  }
}

TEST_F(IdTextTest, FixcodingRewritesTheBracketIntoTheFormatInUse) {
  struct Case {
    const char* title;
    IdFormat format;
    const char* expected;
  };
  const Case cases[] = {
      {"[#002A]Dispatch", IdFormat::dec, "[00042]Dispatch"},
      {"[00042]Dispatch", IdFormat::dec, "[00042]Dispatch"},
      {"[00042]Dispatch", IdFormat::hex, "[#002A]Dispatch"},
      {"[#002A]Dispatch", IdFormat::hex, "[#002A]Dispatch"},
      {"[65535]", IdFormat::hex, "[#FFFF]"},
      {"[#ffff]x", IdFormat::dec, "[65535]x"},
      {"[42]xyz]Tail", IdFormat::hex, "[42]xyz]Tail"},  // not an ID title: "]" is not seventh
      {"[12abc]Tail", IdFormat::hex, "[#000C]Tail"},    // the number is what the brackets start with
      {"Dispatch [#002A]", IdFormat::dec, "Dispatch [#002A]"},
      {"?", IdFormat::dec, "?"},
      // Brackets holding no readable ID are written as they stand.
      {"[#zz12]Hand edit", IdFormat::dec, "[#zz12]Hand edit"},
      {"[99999]Too large", IdFormat::hex, "[99999]Too large"},
      {"[#-001]Signed", IdFormat::dec, "[#-001]Signed"},
      {"[Patrol]Hand", IdFormat::dec, "[Patrol]Hand"},
      {"[Patrol]Hand", IdFormat::hex, "[Patrol]Hand"},
      // An AFS text does not fit the seven characters: AFS keeps decimal brackets.
      {"[#024A]Dispatch", IdFormat::afs, "[00586]Dispatch"},
      {"[00586]Dispatch", IdFormat::afs, "[00586]Dispatch"},
  };
  for (const Case& c : cases) {
    designation r = record(0x0007, 'I', '?', c.title);
    fixcoding(r, c.format);
    EXPECT_EQ(r.titleText(), c.expected) << c.title;
  }
}

TEST_F(IdTextTest, FixcodingUsesTheCurrentFormatAndSettlesAfterOnePass) {
  designation r = record(0x0007, 'I', '?', "[#002A]Dispatch");
  useDec();
  fixcoding(r);
  EXPECT_EQ(r.titleText(), "[00042]Dispatch");
  fixcoding(r);
  EXPECT_EQ(r.titleText(), "[00042]Dispatch");
  useHex();
  fixcoding(r);
  EXPECT_EQ(r.titleText(), "[#002A]Dispatch");
}

TEST_F(IdTextTest, LastNotedTextIsTheLocalDateAndTime) {
  EXPECT_EQ(lastNotedText(1700000000), "11/14/2023,22:13\n");
  EXPECT_EQ(lastNotedText(951782459), "02/29/2000,00:00\n");
  EXPECT_EQ(lastNotedText(4294967295u), "02/07/2106,06:28\n");
}

}  // namespace
}  // namespace zembrix
