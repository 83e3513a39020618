#include "ids/id_file.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "doubles/ids_state.h"
#include "doubles/ids_test_files.h"
#include "ids/desig_list.h"

namespace zembrix {
namespace {

using testing::fatalScreenText;
using testing::IdsTempDir;
using testing::outputOfFatal;

class IdFileTest : public testing::IdsStateTest {
 protected:
  IdsTempDir dir;
};

struct Expected {
  std::uint16_t id;
  const char* title;
  std::uint8_t colour;
  std::uint8_t priority;
  std::uint32_t lastNoted;
  std::uint32_t hits;
  std::uint16_t usage;
};

void expectRecords(const DesigList& list, const std::vector<Expected>& expected) {
  EXPECT_EQ(list.count(), expected.size());
  for (const Expected& e : expected) {
    const designation* r = list.find(e.id);
    ASSERT_NE(r, nullptr) << "no record " << e.id;
    EXPECT_EQ(r->titleText(), e.title) << e.id;
    EXPECT_EQ(r->colour, e.colour) << e.id;
    EXPECT_EQ(r->priority, e.priority) << e.id;
    EXPECT_EQ(r->lastNoted, e.lastNoted) << e.id;
    EXPECT_EQ(r->hits, e.hits) << e.id;
    EXPECT_EQ(r->usage, e.usage) << e.id;
  }
}

TEST_F(IdFileTest, VersionLinesDecideWhetherUsageIsRead) {
  std::string name = dir.write("1234Ids.txt",
                               "0001,7,0,\"No version line\",0,2a,7\n"
                               ";VER=2\n"
                               "0010,1,2,\"Version two\",5f5e1000,10,7\n"
                               ";VER=3 written by hand\n"
                               "0020,3,4,\"Version three\",0,1,3f\n"
                               "0021,3,4,\"Three without usage\",0,1\n"
                               ";VER=2\n"
                               "0030,1,1,\"Back to two\",0,0,ff\n"
                               ";ver=3\n"
                               "0040,1,1,\"Lower-case is a comment\",0,0,ff\n");
  DesigList radios(name);
  expectRecords(radios, {
                            {0x0001, "No version line", 7, 0, 0, 0x2a, 0},
                            {0x0010, "Version two", 1, 2, 0x5f5e1000, 0x10, 0},
                            {0x0020, "Version three", 3, 4, 0, 1, 0x3f},
                            {0x0021, "Three without usage", 3, 4, 0, 1, 0},
                            {0x0030, "Back to two", 1, 1, 0, 0, 0},
                            {0x0040, "Lower-case is a comment", 1, 1, 0, 0, 0},
                        });
  for (std::uint16_t id : {0x0001, 0x0010, 0x0020}) {
    EXPECT_EQ(radios.find(id)->kind, 'I');
    EXPECT_EQ(radios.find(id)->bankCode, '?');
  }
}

TEST_F(IdFileTest, ColumnLinesCommentsAndLinesWithoutCommaAreSkipped) {
  std::string name = dir.write("1234Grp.txt",
                               "ID_hex,COLOR_dec,PRIO_dec,TITLE_str,LASTNOTED_hex\n"
                               ";ID_hex,COLOR_dec,PRIO_dec,TITLE_str\n"
                               "# a comment, with commas, \"and quotes\"\n"
                               "; 0099,1,1,\"commented out\"\n"
                               "\n"
                               "   \r\n"
                               "a line without the separator\n"
                               "0042,7,0,\"Kept\",0,0\r\n");
  GroupDesigList groups(name);
  expectRecords(groups, {{0x0042, "Kept", 7, 0, 0, 0, 0}});
  EXPECT_EQ(groups.find(0x0042)->kind, 'G');
}

TEST_F(IdFileTest, ColoursAreMaskedAndPrioritiesClamped) {
  std::string name = dir.write("1234Ids.txt",
                               ";VER=3\n"
                               "0001,100,250,\"Colour 100 priority 250\",0,0,0\n"
                               "0002,63,100,\"Highest kept colour\",0,0,0\n"
                               "0006,7,101,\"Priority 101\",0,0,0\n"
                               "0003,64,99,\"Colour 64\",0,0,0\n"
                               " 0004, 16, 7,\"Blanks before numbers\", 1f, 2,3\n"
                               "0005,7,65536,\"Priority past 16 bits\",0,0,0\n");
  DesigList radios(name);
  expectRecords(radios, {
                            {0x0001, "Colour 100 priority 250", 36, 99, 0, 0, 0},
                            {0x0002, "Highest kept colour", 63, 100, 0, 0, 0},  // never followed
                            {0x0003, "Colour 64", 0, 99, 0, 0, 0},
                            {0x0004, "Blanks before numbers", 16, 7, 0x1f, 2, 3},
                            {0x0005, "Priority past 16 bits", 7, 0, 0, 0, 0},
                            {0x0006, "Priority 101", 7, 99, 0, 0, 0},
                        });
}

TEST_F(IdFileTest, LinesThatStopAfterTheTitleKeepZeroCounters) {
  std::string name = dir.write("1234Ids.txt",
                               ";VER=3\n"
                               "0001,2,3,\"Four columns\"\n"
                               "0002,2,3,\"Five columns\",5\n"
                               "0003,2,3,\"Hits not a number\",5,zz,1\n"
                               "0004,2,3,\"Quote never closed\n"
                               "0005,2,3,\"Last line without line end\",6,7,8");
  DesigList radios(name);
  expectRecords(radios, {
                            {0x0001, "Four columns", 2, 3, 0, 0, 0},
                            {0x0002, "Five columns", 2, 3, 5, 0, 0},
                            {0x0003, "Hits not a number", 2, 3, 5, 0, 0},
                            // The title stops at the line end, so it can never break the file when written.
                            {0x0004, "Quote never closed", 2, 3, 0, 0, 0},
                            {0x0005, "Last line without line en", 2, 3, 6, 7, 8},
                        });
}

TEST_F(IdFileTest, LongTitlesAndLongLinesAreReadWithoutOverrun) {
  std::string forty(40, 'T');
  std::string twoHundred = "Very long title " + std::string(184, 'x');
  std::string name = dir.write("1234Ptch.txt",
                               ";VER=3\n"
                               "0001,2,3,\"" + forty + "\",0,1,2\n"
                               "0002,2,3,\"" + twoHundred + "\",a,b,c\n"
                               "0003,2,3,\"Next line whole\",0,0,0\n");
  PatchDesigList patches(name);
  ASSERT_EQ(patches.count(), 3u);
  EXPECT_EQ(patches.find(1)->titleText(), std::string(25, 'T'));
  EXPECT_EQ(patches.find(1)->hits, 1u);
  EXPECT_EQ(patches.find(2)->titleText(), "Very long title xxxxxxxxx");
  EXPECT_EQ(patches.find(2)->lastNoted, 0xau);
  EXPECT_EQ(patches.find(2)->usage, 0xc);
  EXPECT_EQ(patches.find(3)->titleText(), "Next line whole");
  for (std::uint16_t id : {1, 2, 3}) {
    const patchedGroups* p = patches.find(id);
    EXPECT_EQ(p->kind, 'P');
    EXPECT_EQ(p->bankCode, '0');
    EXPECT_EQ(p->members.count(), 0u);
  }
}

TEST_F(IdFileTest, BadLinesStopTheProgramWithTheLine) {
  struct Case {
    const char* line;
  };
  const Case cases[] = {
      {"0070,1,2,\"\",0,0\n"},      // empty title
      {"0070,1,\"No priority\"\n"},  // three columns
      {"zz70,1,2,\"Bad ID\"\n"},
      {"0070,1,2,Unquoted\n"},
      {",\n"},
      {"0070,1,2,\"\""},  // last line, no line end
  };
  struct List {
    const char* fileName;
    const char* reader;
    bool patch;
  };
  const List lists[] = {{"1234Ids.txt", "Radio", false}, {"1234Grp.txt", "Group", false}, {"1234Ptch.txt", "Patch", true}};
  for (const List& list : lists) {
    for (const Case& c : cases) {
      std::string name = dir.write(list.fileName, std::string("0001,7,0,\"Good\"\n") + c.line);
      std::string output = outputOfFatal([&] {
        if (list.patch) {
          PatchDesigList patches(name);
        } else if (std::string(list.reader) == "Group") {
          GroupDesigList groups(name);
        } else {
          DesigList radios(name);
        }
      });
      std::string message = list.patch ? std::string("bad Patch designation entry\n") + c.line
                                       : std::string("bad ") + list.reader + " designation entry.\n" + c.line + "\n";
      EXPECT_EQ(output, fatalScreenText(message)) << list.reader << ": " << c.line;
    }
  }
}

TEST_F(IdFileTest, ReaderHandsOutEntriesUntilTheEnd) {
  std::istringstream in(";VER=3\n0001,7,0,\"One\",0,0,5\n\n0002,7,0,\"Two\"\n");
  IdFileReader reader(in, "Radio", BadLineStyle::radioOrGroup);
  std::optional<IdFileEntry> first = reader.nextEntry();
  std::optional<IdFileEntry> second = reader.nextEntry();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->title, "One");
  EXPECT_EQ(first->usage, 5);
  EXPECT_EQ(second->id, 2);
  EXPECT_FALSE(reader.nextEntry());
  EXPECT_FALSE(reader.nextEntry());
}

TEST_F(IdFileTest, WrittenLinesInBothFormats) {
  struct Case {
    bool dec;
    const char* line;
  };
  const Case cases[] = {
      {false, "1234,14,5,\"Fire Dispatch\",0,2a,1,4660,#1234,,\n"},
      {true, "1234,14,5,\"Fire Dispatch\",0,2a,1,4660, 4660,,\n"},
  };
  for (const Case& c : cases) {
    c.dec ? useDec() : useHex();
    GroupDesigList groups(dir.file("none.txt"));
    designation* g = groups.findOrCreate(0x1234, 0);
    g->colour = 14;
    g->priority = 5;
    g->setTitle("Fire Dispatch");
    g->lastNoted = 0;
    g->hits = 42;
    g->usage = 1;
    designation* noted = groups.findOrCreate(0x0007, 0);
    noted->hits = 0;
    groups.save(dir.file("1234Grp.txt"));
    std::string header =
        ";VER=3\n;ID_hex,COLOR_dec,PRIO_dec,TITLE_str,LASTNOTED_hex,HITS_hex,USAGE_hex,ID_dec,ID_str,"
        "LASTNOTED_mm/dd/yyyy,LASTNOTED_hh:mm\n";
    std::string neverNamed = c.dec ? "0007,7,0,\"?\",6553f100,0,0,7,    7,11/14/2023,22:13\n"
                                   : "0007,7,0,\"?\",6553f100,0,0,7,#0007,11/14/2023,22:13\n";
    std::string expected = header + neverNamed + c.line;
    EXPECT_EQ(dir.read("1234Grp.txt"), expected);
  }
}

TEST_F(IdFileTest, RoundTripKeepsEveryField) {
  std::vector<Expected> records = {
      {0x0000, "Lowest", 0, 0, 0, 0, 0},
      {0x00ab, "Title, with \\ and ;", 63, 99, 0xffffffff, 0xffffffff, 0xffff},
      {0x1234, "Exactly twenty-five chars", 53, 42, 1700000000, 12345, 0x0013},
      {0xffff, "Highest", 16, 1, 1, 1, 1},
  };
  {
    DesigList radios(dir.file("none.txt"));
    for (const Expected& e : records) {
      designation* r = radios.findOrCreate(e.id, 0);
      r->setTitle(e.title);
      r->colour = e.colour;
      r->priority = e.priority;
      r->lastNoted = e.lastNoted;
      r->hits = e.hits;
      r->usage = e.usage;
    }
    radios.save(dir.file("1234Ids.txt"));
  }
  DesigList again(dir.file("1234Ids.txt"));
  expectRecords(again, records);
  EXPECT_EQ(again.fileName(), dir.file("1234Ids.txt"));
}

TEST_F(IdFileTest, SavingInHexRewritesDecimalIdTitles) {
  std::string name = dir.write("1234Ids.txt", "0035,7,0,\"[00042]Dispatch\",0,0\n");
  DesigList radios(name);
  radios.save(name);
  EXPECT_EQ(radios.find(0x0035)->titleText(), "[#002A]Dispatch");
  EXPECT_NE(dir.read("1234Ids.txt").find("0035,7,0,\"[#002A]Dispatch\",0,0,0,53,#0035,,\n"), std::string::npos);
}

// A hand-edited bracket that holds no number must not stop the save half-way:
// the file and its backup both keep every record.
TEST_F(IdFileTest, UnreadableIdTitleSurvivesASaveInDec) {
  const std::string original =
      "0001,7,0,\"[#002A]Dispatch\",0,0\n"
      "0002,7,0,\"[#zz12]Hand edit\",0,0\n"
      "0003,7,0,\"Unit 3\",0,0\n";
  std::string name = dir.write("1234Ids.txt", original);
  useDec();
  testing::FakeConsole console;
  {
    DesigList radios(name);
    radios.save(name);
  }
  EXPECT_EQ(console.output(), "");
  EXPECT_EQ(dir.read("1234Ids.bak"), original);
  std::string written = dir.read("1234Ids.txt");
  EXPECT_NE(written.find("0001,7,0,\"[00042]Dispatch\""), std::string::npos) << written;
  EXPECT_NE(written.find("0002,7,0,\"[#zz12]Hand edit\""), std::string::npos) << written;
  EXPECT_NE(written.find("0003,7,0,\"Unit 3\""), std::string::npos) << written;
  DesigList reread(name);
  EXPECT_EQ(reread.count(), 3u);
}

}  // namespace
}  // namespace zembrix
