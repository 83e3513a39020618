#include "ids/list_import.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "decode/edacs_testdata.h"
#include "doubles/ids_state.h"
#include "doubles/ids_test_files.h"
#include "ids/csv.h"

namespace zembrix {
namespace {

using testing::edacsTestdata;

std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class ListImportTest : public testing::IdsStateTest {
 protected:
  testing::IdsTempDir dir;

  ImportReport import(const std::string& csv, DesigList& list, bool overwrite = false) {
    return importList(csv, list, {overwrite, std::nullopt, defaultColourRules()});
  }

  std::string groupsFile() const { return dir.file("0005Grp.txt"); }
};

struct Expected {
  std::uint16_t id;
  const char* title;
  std::uint8_t priority;
  std::uint8_t colour;
};

void expectRecords(const DesigList& list, const std::vector<Expected>& expected) {
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.id);
    const designation* record = list.find(e.id);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->titleText(), e.title);
    EXPECT_EQ(record->priority, e.priority);
    EXPECT_EQ(record->colour, e.colour);
  }
}

// trunk-recorder's columns in another order than its own file's.
TEST_F(ListImportTest, TalkgroupColumnsInAnyOrderMapOntoTitlesPrioritiesAndColours) {
  GroupDesigList groups(groupsFile());
  ImportReport report = import(
      "Hex,Priority,Decimal,Mode,Alpha Tag,Description,Tag,Category\r\n"
      "24a,1,586,D,Fire Disp,Fire Dispatch,Fire Dispatch,Tampa Fire\r\n"
      "0a1,,161,DE,,\"Law \"\"Tac\"\", North\",Law Tac,Sheriff\r\n"
      "220,150,,A,Interop 1,,Interop,Systems\r\n"  // no decimal: the hex column
      "8b3,-1,2227,Te,Streetcar Yard 3 North Maintenance,,Transportation,Services\r\n"
      "3,0,3,A,,,,\r\n"
      "zz,,x1,A,Bad,,,\r\n"
      "4,x,4,A,Bad priority,,,\r\n",
      groups);
  EXPECT_EQ(report.kind, ListKind::groups);
  EXPECT_EQ(report.added, 4);
  EXPECT_EQ(report.cut, 1);
  EXPECT_EQ(report.skipped, 3);
  EXPECT_EQ(report.problems, (std::vector<std::string>{"line 6: no title", "line 7: ID \"x1\" is not one of 0 to 65535",
                                                        "line 8: priority \"x\" is not a number"}));
  expectRecords(groups, {
                            {586, "Fire Disp", 1, 12},
                            {161, "Law 'Tac', North", 100, 9},  // encrypted: never followed
                            {0x220, "Interop 1", 99, 14},        // "Systems" is no EMS
                            {2227, "Streetcar Yard 3 North Ma", 100, 3},  // partly encrypted; priority -1
                        });
  EXPECT_EQ(groups.find(586)->lastNoted, 0u) << "a listed group has not been heard";
  EXPECT_EQ(groups.find(586)->kind, 'G');
}

TEST_F(ListImportTest, ExistingTitlesPrioritiesAndColoursAreKeptUnlessOverwritten) {
  dir.write("0005Grp.txt",
            ";VER=3\n"
            "024a,4,20,\"My Fire\",5f5e1000,2a,1\n"
            "00a1,7,0,\"?\",5f5e1000,3,1\n"
            "0220,7,30,\"[#0101]Heard\",0,0,0\n");
  GroupDesigList groups(groupsFile());
  const std::string list =
      "Decimal,Alpha Tag,Priority,Category\n"
      "586,Fire Disp,1,Fire\n"
      "161,Law Tac,5,Law\n"
      "544,Interop,,\n";
  ImportReport kept = import(list, groups);
  EXPECT_EQ(std::tuple(kept.added, kept.updated, kept.unchanged), std::tuple(0, 2, 1));
  expectRecords(groups, {{586, "My Fire", 20, 4}, {161, "Law Tac", 5, 9}, {544, "Interop", 30, 7}});
  EXPECT_EQ(groups.find(586)->hits, 0x2au) << "counters are the tracker's";

  ImportReport overwritten = import(list, groups, true);
  EXPECT_EQ(std::tuple(overwritten.added, overwritten.updated, overwritten.unchanged), std::tuple(0, 1, 2));
  expectRecords(groups, {{586, "Fire Disp", 1, 12}, {161, "Law Tac", 5, 9}, {544, "Interop", 30, 7}});
  EXPECT_EQ(groups.find(586)->lastNoted, 0x5f5e1000u);
}

TEST_F(ListImportTest, RadioListsGoToTheRadiosAndTitlesAreCutOnWholeCharacters) {
  const std::string list =
      "Radio ID,Alias\n"
      "1234,Engine 5\n"
      "4321,\xC3\x98stre Ringvej Brandstation Nord\n";
  EXPECT_EQ(listKindOf(list), ListKind::radios);
  EXPECT_EQ(listKindOf("ID,Alias\n1,x\n"), ListKind::radios);
  EXPECT_EQ(listKindOf("Decimal,Alpha Tag\n1,x\n"), ListKind::groups);
  DesigList radios(dir.file("0005Ids.txt"));
  ImportReport report = import(list, radios);
  EXPECT_EQ(report.kind, ListKind::radios);
  EXPECT_EQ(report.added, 2);
  EXPECT_EQ(radios.find(1234)->titleText(), "Engine 5");
  EXPECT_EQ(radios.find(1234)->kind, 'I');
  EXPECT_EQ(radios.find(4321)->titleText(), "\xC3\x98stre Ringvej Brandstati");

  // A two-byte character that would end past the 25th byte is left out whole.
  DesigList more(dir.file("0006Ids.txt"));
  import("ID,Alias\n7,123456789012345678901234\xC3\x98x\n", more);
  EXPECT_EQ(more.find(7)->titleText(), "123456789012345678901234");
}

// The other EDACS decoders' group lists as they ship: one header has commas
// without quotes in a remark, the other a trailing column of a blank.
TEST_F(ListImportTest, TheOtherDecodersGroupListsAreRead) {
  const auto first = edacsTestdata("dsd-fme/examples/group.csv");
  const auto second = edacsTestdata("edacs-fm/sample-configuration/group.csv");
  ZEMBRIX_SKIP_WITHOUT(first);
  ZEMBRIX_SKIP_WITHOUT(second);
  GroupDesigList groups(groupsFile());
  ImportReport report = import(fileText(first), groups);
  EXPECT_EQ(std::tuple(report.added, report.skipped), std::tuple(4, 0));
  expectRecords(groups, {{100, "Example Name", 100, 7},  // B: blocked
                         {1449, "Fire Dispatch", 0, 12},
                         {929, "Fire Tac", 0, 12},
                         {22033, "Law Dispatch", 100, 9}});

  GroupDesigList others(dir.file("0006Grp.txt"));
  report = import(fileText(second), others);
  EXPECT_EQ(std::tuple(report.added, report.skipped), std::tuple(4, 0));
  expectRecords(others, {{100, "Example Name", 0, 7}, {929, "Titusville Fire Tac", 0, 7}, {22033, "Law Dispatch", 100, 7}});
}

TEST_F(ListImportTest, ListsWithoutAHeaderAreTheDecodersColumns) {
  GroupDesigList groups(groupsFile());
  ImportReport report = import("1449,A,Fire Dispatch,Fire\n22033,DE,Law Dispatch,Law\n", groups);
  EXPECT_EQ(report.added, 2);
  expectRecords(groups, {{1449, "Fire Dispatch", 0, 12}, {22033, "Law Dispatch", 100, 9}});
}

TEST_F(ListImportTest, ColourTableLinesAndTheirProblems) {
  ColourTable table = readColourTable("# comment\n\nFire = 12\r\nPublic Works=6\nBad\nLaw=64\n=3\n");
  ASSERT_EQ(table.rules.size(), 2u);
  EXPECT_EQ(table.rules[1].word, "Public Works");
  EXPECT_EQ(table.rules[1].colour, 6);
  EXPECT_EQ(table.problems.size(), 3u);
  EXPECT_EQ(table.problems[0], "line 5: \"Bad\" is not word=colour (0 to 63)");
  EXPECT_EQ(readColourTable(colourTableText(defaultColourRules())).rules.size(), defaultColourRules().size());
}

// Exported and imported again, the list and its file stay as they were.
TEST_F(ListImportTest, ExportThenImportChangesNothing) {
  const std::string file =
      ";VER=3\n"
      ";ID_hex,COLOR_dec,PRIO_dec,TITLE_str,LASTNOTED_hex,HITS_hex,USAGE_hex,ID_dec,ID_str,"
      "LASTNOTED_mm/dd/yyyy,LASTNOTED_hh:mm\n"
      "00a1,9,100,\"Law, 'Tac'\",0,0,0,161,#00A1,,\n"
      "024a,12,1,\"Fire Disp\",6553f100,2a,4,586,#024A,11/14/2023,22:13\n"
      "0300,7,0,\"?\",6553f100,1,1,768,#0300,11/14/2023,22:13\n";
  dir.write("0005Grp.txt", file);
  GroupDesigList groups(groupsFile());
  std::string exported = exportList(groups, ListKind::groups);
  EXPECT_EQ(exported,
            "Decimal,Hex,Alpha Tag,Mode,Description,Tag,Category,Priority,Colour,Hits,Last Heard\n"
            "161,0a1,\"Law, 'Tac'\",AE,\"Law, 'Tac'\",,,-1,9,0,\n"
            "586,24a,Fire Disp,D,Fire Disp,,,1,12,42,2023-11-14 22:13:20\n"
            "768,300,?,A,?,,,,7,1,2023-11-14 22:13:20\n");
  ImportReport again = import(exported, groups, true);
  EXPECT_EQ(std::tuple(again.added, again.updated, again.unchanged, again.skipped), std::tuple(0, 0, 3, 0));

  GroupDesigList fresh(dir.file("0006Grp.txt"));
  import(exported, fresh);
  fresh.save(dir.file("0006Grp.txt"));
  std::string copy = dir.read("0006Grp.txt");
  EXPECT_EQ(copy, std::regex_replace(file, std::regex(",[14],(586|768),"), ",0,$1,")) << "all but the usage bits";
}

// RadioReference's answer for a real EDACS system, made into the CSV of its
// talkgroup export.
class RadioReferenceImportTest : public ListImportTest {
 protected:
  static std::string field(const std::string& item, const std::string& name) {
    std::smatch match;
    if (!std::regex_search(item, match, std::regex("<" + name + "[^>]*>([^<]*)<"))) return {};
    return std::regex_replace(match[1].str(), std::regex("&amp;"), "&");
  }

  // Mode as the export writes it: E after the mode for a fully encrypted group, e for one in part.
  static std::string exportedCsv(const std::string& xml) {
    std::string csv = csvLine({"Decimal", "Hex", "Alpha Tag", "Mode", "Description", "Tag", "Category"});
    const std::regex item("<item xsi:type=\"tns:Talkgroup\">(.*?)</tgDate></item>");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), item); it != std::sregex_iterator(); ++it) {
      std::string talkgroup = (*it)[1].str();
      int decimal = std::stoi(field(talkgroup, "tgDec"));
      std::string enc = field(talkgroup, "enc");
      char hex[8];
      std::snprintf(hex, sizeof hex, "%03x", decimal);
      csv += csvLine({std::to_string(decimal), hex, field(talkgroup, "tgAlpha"),
                      field(talkgroup, "tgMode") + (enc == "2" ? "E" : enc == "1" ? "e" : ""),
                      field(talkgroup, "tgDescr"), "tag " + field(talkgroup, "tagId"),
                      "category " + field(talkgroup, "tgCid")});
    }
    return csv;
  }
};

TEST_F(RadioReferenceImportTest, TheTalkgroupsOfARealSystemAreImported) {
  const auto xml = edacsTestdata("dsd-neo/tests/fixtures/radioreference/trs_talkgroups_edacs.xml");
  ZEMBRIX_SKIP_WITHOUT(xml);
  const std::string csv = exportedCsv(fileText(xml));
  ASSERT_EQ(std::count(csv.begin(), csv.end(), '\n'), 243);
  GroupDesigList groups(groupsFile());
  ImportOptions options{false, std::nullopt, {{"1708", 10}}};
  ImportReport report = importList(csv, groups, options);
  EXPECT_EQ(std::tuple(report.added, report.updated, report.cut, report.skipped), std::tuple(242, 0, 0, 0));
  EXPECT_EQ(groups.count(), 242);
  expectRecords(groups, {{341, "HCSO CrtTrns", 100, 10},  // encrypted, category 1708
                         {1798, "HC RadioShop", 100, 7},
                         {1073, "HC Sch Sec", 0, 7},
                         {1281, "TPD D1A Disp", 0, 7}});
  int neverFollowed = 0;
  groups.forEach([&](designation* group) { neverFollowed += group->priority == 100 ? 1 : 0; });
  EXPECT_EQ(neverFollowed, 2);

  groups.save(groupsFile());
  GroupDesigList again(groupsFile());
  EXPECT_EQ(importList(csv, again, options).unchanged, 242) << "a second import changes nothing";
}

}  // namespace
}  // namespace zembrix
