// Radio IDs of an extended-addressing site: 20 bits in the list, five hex
// digits in the file; a standard site's files are written as they always were.
#include <gtest/gtest.h>

#include <string>

#include "doubles/ids_state.h"
#include "doubles/ids_test_files.h"
#include "ids/desig_list.h"
#include "ids/id_text.h"

namespace zembrix {
namespace {

using testing::IdsTempDir;

class ExtendedIdsTest : public testing::IdsStateTest {
 protected:
  static void addRadios(DesigList& radios, std::initializer_list<std::uint32_t> ids) {
    for (std::uint32_t id : ids) {
      designation* radio = radios.findOrCreate(id, 0);
      radio->lastNoted = 0;
      radio->setTitle("Unit");
    }
  }
  IdsTempDir dir;
};

// Byte for byte the lines a standard site's radio file has always had.
TEST_F(ExtendedIdsTest, StandardRadioFileIsWrittenAsBefore) {
  const std::string name = dir.file("0005Ids.txt");
  {
    DesigList radios(name);
    addRadios(radios, {0x0001, 0x04D2, 0x3FFF});
    radios.save(name);
  }
  EXPECT_EQ(dir.read("0005Ids.txt"),
            ";VER=3\n;ID_hex,COLOR_dec,PRIO_dec,TITLE_str,LASTNOTED_hex,HITS_hex,USAGE_hex,ID_dec,ID_str,"
            "LASTNOTED_mm/dd/yyyy,LASTNOTED_hh:mm\n"
            "0001,7,0,\"Unit\",0,0,0,1,#0001,,\n"
            "04d2,7,0,\"Unit\",0,0,0,1234,#04D2,,\n"
            "3fff,7,0,\"Unit\",0,0,0,16383,#3FFF,,\n");
}

// An EA site's radios keep all 20 bits through the file; a standard list
// reading the same file keeps the low 16 bits, as it always has.
TEST_F(ExtendedIdsTest, ExtendedRadioFileHasFiveHexDigitsAndReadsBackWhole) {
  const std::string name = dir.file("00f3Ids.txt");
  {
    DesigList radios(name, true);
    addRadios(radios, {0x00054, 0x30BF6, 0xFFFFF});
    radios.save(name);
  }
  const std::string text = dir.read("00f3Ids.txt");
  EXPECT_NE(text.find("\n00054,7,0,\"Unit\",0,0,0,84,#0054,,\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n30bf6,7,0,\"Unit\",0,0,0,199670,#30BF6,,\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nfffff,7,0,\"Unit\",0,0,0,1048575,#FFFFF,,\n"), std::string::npos) << text;
  DesigList again(name, true);
  EXPECT_EQ(again.count(), 3u);
  ASSERT_NE(again.find(0x30BF6), nullptr);
  EXPECT_EQ(again.find(0x30BF6)->titleText(), "Unit");
  DesigList standard(name);
  EXPECT_NE(standard.find(0x0BF6), nullptr);
  EXPECT_EQ(standard.find(0x30BF6), nullptr);
}

TEST_F(ExtendedIdsTest, IdTextsWidenOnlyPast16Bits) {
  designation radio;
  const struct {
    std::uint32_t id;
    const char* hex;
    const char* dec;
  } cases[] = {{0x0054, "#0054", "   84"}, {0xFFFF, "#FFFF", "65535"}, {0x30BF6, "#30BF6", "199670"},
               {0xFFFFF, "#FFFFF", "1048575"}};
  for (const auto& c : cases) {
    radio.id = c.id;
    EXPECT_EQ(idText(radio, IdFormat::hex), c.hex);
    EXPECT_EQ(idText(radio, IdFormat::dec), c.dec);
  }
}

}  // namespace
}  // namespace zembrix
