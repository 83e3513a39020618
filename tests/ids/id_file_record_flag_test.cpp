// The record flag in the ID files: a twelfth column only on the lines of
// flagged records, so files without a flagged record stay as they were.
#include <gtest/gtest.h>

#include <string>

#include "doubles/ids_state.h"
#include "doubles/ids_test_files.h"
#include "ids/desig_list.h"
#include "ids/id_file.h"

namespace zembrix {
namespace {

class IdFileRecordFlagTest : public testing::IdsStateTest {
 protected:
  testing::IdsTempDir dir;
};

const std::string plainFile =
    ";VER=3\n;ID_hex,COLOR_dec,PRIO_dec,TITLE_str,LASTNOTED_hex,HITS_hex,USAGE_hex,ID_dec,ID_str,"
    "LASTNOTED_mm/dd/yyyy,LASTNOTED_hh:mm\n"
    "0064,14,5,\"Fire, Dispatch\",0,2a,1,100,#0064,,\n"
    "00c9,7,0,\"Police North\",0,0,0,201,#00C9,,\n";

TEST_F(IdFileRecordFlagTest, AFileWithoutAFlaggedRecordReadsAndSavesByteForByteAsBefore) {
  const std::string name = dir.write("0005Grp.txt", plainFile);
  {
    DesigList groups(name);
    ASSERT_EQ(groups.count(), 2u);
    groups.forEach([](designation* group) { EXPECT_FALSE(group->recorded) << group->id; });
    groups.save(name);
  }
  EXPECT_EQ(dir.read("0005Grp.txt"), plainFile);
}

TEST_F(IdFileRecordFlagTest, AFlaggedRecordGetsATwelfthColumnThatReadsBack) {
  const std::string name = dir.write("0005Grp.txt", plainFile);
  {
    DesigList groups(name);
    groups.find(0x64)->recorded = true;
    groups.save(name);
  }
  EXPECT_EQ(dir.read("0005Grp.txt"),
            ";VER=3\n;ID_hex,COLOR_dec,PRIO_dec,TITLE_str,LASTNOTED_hex,HITS_hex,USAGE_hex,ID_dec,ID_str,"
            "LASTNOTED_mm/dd/yyyy,LASTNOTED_hh:mm,RECORD_flag\n"
            "0064,14,5,\"Fire, Dispatch\",0,2a,1,100,#0064,,,R\n"
            "00c9,7,0,\"Police North\",0,0,0,201,#00C9,,\n");
  DesigList again(name);
  EXPECT_TRUE(again.find(0x64)->recorded);
  EXPECT_FALSE(again.find(0xc9)->recorded);
  EXPECT_EQ(again.find(0x64)->hits, 0x2au);
  EXPECT_EQ(again.find(0x64)->titleText(), "Fire, Dispatch");
}

TEST_F(IdFileRecordFlagTest, OnlyAnRInTheTwelfthColumnOfAVersion3LineFlags) {
  struct Case {
    const char* file;
    bool recorded;
  };
  const Case cases[] = {
      {";VER=3\n0064,14,5,\"A\",0,0,0,100,#0064,,,R\n", true},
      {";VER=3\n0064,14,5,\"A\",0,0,0,100,#0064,01/02/2026,10:00,R\n", true},
      {";VER=3\n0064,14,5,\"A\",0,0,0,100,#0064,,,x\n", false},
      {";VER=3\n0064,14,5,\"A\",0,0,0,100,R,,\n", false},
      {";VER=2\n0064,14,5,\"A\",0,0,0,100,#0064,,,R\n", false},
      {"0064,14,5,\"A,R\",0,0\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    DesigList groups(dir.write("0005Grp.txt", c.file));
    ASSERT_NE(groups.find(0x64), nullptr);
    EXPECT_EQ(groups.find(0x64)->recorded, c.recorded);
  }
}

}  // namespace
}  // namespace zembrix
