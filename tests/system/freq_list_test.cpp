#include "system/freq_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "doubles/fake_machine.h"
#include "doubles/ids_test_files.h"
#include "doubles/open_descriptors.h"
#include "doubles/scanner_wire_log.h"
#include "doubles/ui_screen_test.h"
#include "platform/common/settings.h"
#include "scanner/receiver_models.h"
#include "system/disposition_table.h"

namespace zembrix {
namespace {

using testing::fatalScreenText;
using testing::IdsTempDir;
using testing::outputOfFatal;
using testing::ScreenTest;

class FreqListTest : public ScreenTest {
 protected:
  std::unique_ptr<FreqList> readFile(const std::string& content) {
    dir.write("1234Sys.txt", content);
    return readExisting();
  }
  std::unique_ptr<FreqList> readExisting() {
    return std::make_unique<FreqList>(dir.file("1234Sys.txt"), &count, bankCodes);
  }
  // Each line of the file in turn as the only line after a title.
  std::unique_ptr<FreqList> readLine(const std::string& line) { return readFile("Metro\n" + line + "\n"); }

  IdsTempDir dir;
  std::int32_t count = -1;
  char bankCodes[9] = "????????";
};

// ---- reading ----

struct ChannelLineCase {
  const char* line;
  bool read;
  std::uint16_t channelNumber;
  std::uint16_t secondNumber;
  std::uint32_t activityCount;
  const char* label;
};

TEST_F(FreqListTest, ChannelLinesGiveFlagsFrequencyTextAndTheirThreeNumbers) {
  const ChannelLineCase cases[] = {
      {"  v851.0125,1,ffff,1a", true, 1, noSecondNumber, 26, "  v851.0125"},
      {"  v851.0125,1", true, 1, noSecondNumber, 0, "  v851.0125"},
      {"cdv852.5000,1b,2,3", true, 0x1b, 2, 3, "cdv852.5000"},
      // A short frequency ends at its comma: the channel number is no part of it.
      {"  v851.01,1,ffff,2", true, 1, noSecondNumber, 2, "  v851.01  "},
      {" d 0x005   ,5,ffff,0", true, 5, noSecondNumber, 0, " d 0x005   "},
      {"  v851.0125,zz", false, 0, 0, 0, ""},
      {"  v851.0125 1 ffff", false, 0, 0, 0, ""},
      {"DESCR=E-GE, NetWkd", false, 0, 0, 0, ""},
  };
  for (const ChannelLineCase& c : cases) {
    SCOPED_TRACE(c.line);
    std::unique_ptr<FreqList> list = readLine(c.line);
    ASSERT_EQ(count, c.read ? 1 : 0);
    if (!c.read) continue;
    const frequencyAssignment& record = list->channels()[0];
    EXPECT_EQ(record.lcn, c.channelNumber);
    EXPECT_EQ(record.secondNumber, c.secondNumber);
    EXPECT_EQ(record.activityCount, c.activityCount);
    EXPECT_STREQ(record.label, c.label);
    EXPECT_EQ(record.screenRow, 6);
    EXPECT_EQ(textAt(6, 1, 11), std::string(c.label) + std::string(11 - std::strlen(c.label), ' '));
  }
}

TEST_F(FreqListTest, EveryChannelLineReachesTheReceiverAsATuneCommand) {
  testing::FakeMachine pc;
  testing::ReadyReceiverPort line{pc};
  TableScanner receiver(*receiverModel("AR8000"), &line.port, 9600);
  std::unique_ptr<FreqList> list = readFile(
      "Metro\n"
      "  v851.01,1\n"
      "  v851.0125,2,ffff,1a\n"
      "  v852.5,3,ffff\n");
  ASSERT_EQ(count, 3);
  const char* expected[] = {"RF0851010000\r", "RF0851012500\r", "RF0852500000\r"};
  for (int i = 0; i < 3; ++i) {
    frequencyAssignment& record = list->channels()[static_cast<std::size_t>(i)];
    record.tuneCommand = receiver.buildTuneCommand(record.frequencyText());
    EXPECT_EQ(record.tuneCommand.bytes(), expected[i]) << record.label;
  }
}

TEST_F(FreqListTest, ChannelsFollowTheFileOrderOnTheirRows) {
  std::unique_ptr<FreqList> list = readFile("Metro\n  v851.0125,3\nWHATEVER\n  v852.0125,1\n");
  ASSERT_EQ(count, 2);
  EXPECT_EQ(list->channels()[0].lcn, 3);
  EXPECT_EQ(list->channels()[1].lcn, 1);
  EXPECT_EQ(textAt(7, 4, 8), "852.0125");
}

TEST_F(FreqListTest, TitleIsTheFirstLineUpToItsLineEnd) {
  EXPECT_EQ(readFile("Metro Trunk\r\n  v851.0125,1\n")->title(), "Metro Trunk");
  EXPECT_EQ(readFile("Metro Trunk")->title(), "Metro Trunk");
}

TEST_F(FreqListTest, WithoutATitleTheSystemIsUnnamedOnPlanEightUnlessThePlanIsGiven) {
  std::unique_ptr<FreqList> missing = std::make_unique<FreqList>(dir.file("absent.txt"), &count, bankCodes);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(missing->title(), "UnNamed System");
  EXPECT_EQ(missing->plan, '8');

  std::unique_ptr<FreqList> untitled = readFile("\nPLAN=9\n");
  EXPECT_EQ(untitled->title(), "UnNamed System");
  EXPECT_EQ(untitled->plan, '9');

  EXPECT_EQ(readFile("Metro\n")->plan, '-');
}

TEST_F(FreqListTest, PlanLettersAndTheFatalForAnyOther) {
  EXPECT_EQ(readLine("PLAN=s")->plan, 'S');
  EXPECT_EQ(readLine("PLAN=S")->plan, 'S');
  EXPECT_EQ(readLine("PLAN=0")->plan, '0');
  EXPECT_EQ(readLine("PLAN=9")->plan, '9');
  dir.write("1234Sys.txt", "Metro\nPLAN=7\n");
  const long descriptorsBefore = testing::openDescriptors();
  EXPECT_EQ(outputOfFatal([&] { readExisting(); }), fatalScreenText("PLAN= values are 8, 9, 0, and S"));
  EXPECT_EQ(testing::openDescriptors(), descriptorsBefore) << "the stop left the system file open";
}

TEST_F(FreqListTest, MapLineFillsTheOwnersBankCodes) {
  readLine("MAP=2B0a????");
  EXPECT_STREQ(bankCodes, "2B0a????");
  readLine("MAP=2B");
  EXPECT_STREQ(bankCodes, "2B??????") << "missing codes are unknown, not line ends";

  count = -1;
  FreqList withoutBuffer(dir.write("1234Sys.txt", "Metro\nMAP=22222222\n  v851.0125,1\n"), &count, nullptr);
  EXPECT_EQ(count, 1);
}

TEST_F(FreqListTest, OptionsLineSetsTheFourToggles) {
  settings().seekNew = true;
  settings().frameIndicator = false;
  mark(1, 51, '/');
  readLine("OPTIONS=nVdF");
  EXPECT_FALSE(settings().seekNew);
  EXPECT_TRUE(settings().verbose);
  EXPECT_EQ(settings().hangTime, 0);
  EXPECT_TRUE(settings().frameIndicator);

  readLine("OPTIONS=NvDf x");
  EXPECT_TRUE(settings().seekNew);
  EXPECT_FALSE(settings().verbose);
  EXPECT_EQ(settings().hangTime, 2 * settings().messagesPerSecond);
  EXPECT_FALSE(settings().frameIndicator);
  EXPECT_EQ(textAt(1, 51, 2), "  ") << "switching the indicator off clears it";
}

struct ThresholdCase {
  const char* line;
  std::uint8_t threshold;
};

TEST_F(FreqListTest, ThresholdLineBelowOneHundredSetsTheScanThreshold) {
  const ThresholdCase cases[] = {
      {"THRESHOLD=30", 30}, {"THRESHOLD=0", 0}, {"THRESHOLD=99", 99}, {"THRESHOLD=100", 50}, {"THRESHOLD=abc", 50},
  };
  for (const ThresholdCase& c : cases) {
    SCOPED_TRACE(c.line);
    settings().scanThreshold = 50;
    readLine(c.line);
    EXPECT_EQ(settings().scanThreshold, c.threshold);
  }
}

TEST_F(FreqListTest, DispositionPairsAreSetUntilTheFirstCharacterThatIsNoLowerCaseLetter) {
  std::unique_ptr<FreqList> list = readLine("DISPOSITION=apfupx");
  EXPECT_EQ(dispositionTable().disposition('a'), 'p');
  EXPECT_EQ(dispositionTable().disposition('f'), 'u');
  EXPECT_EQ(dispositionTable().disposition('p'), 'x');
  EXPECT_TRUE(dispositionTable().summary().starts_with("Aff=??? ")) << "the summary is rebuilt after reading";
  EXPECT_NE(list->fileText(nullptr, false, false, nullptr, "").find("\nDISPOSITION=apfulxpxsr\n"), std::string::npos);

  readLine("DISPOSITION=asc1ebd");
  EXPECT_EQ(dispositionTable().disposition('a'), 's');
  EXPECT_EQ(dispositionTable().disposition('c'), 'i');
  EXPECT_EQ(dispositionTable().disposition('e'), 'i');
  EXPECT_EQ(dispositionTable().disposition('f'), 'v') << "each reading starts from the defaults";
}

TEST_F(FreqListTest, ALetterSetToNothingAgainstItsDefaultIsWrittenSoTheNextReadingKeepsIt) {
  std::unique_ptr<FreqList> list = readLine("DISPOSITION=lisiap");
  EXPECT_EQ(dispositionTable().disposition('l'), 'i');
  const std::string text = list->fileText(nullptr, false, false, nullptr, "");
  EXPECT_NE(text.find("\nDISPOSITION=apfvlisi\n"), std::string::npos) << text;

  readLine("DISPOSITION=apfvlisi");
  EXPECT_EQ(dispositionTable().disposition('l'), 'i');
  EXPECT_EQ(dispositionTable().disposition('s'), 'i');
  EXPECT_EQ(dispositionTable().disposition('f'), 'v');
}

TEST_F(FreqListTest, TwentyNinthChannelLineStopsTheReading) {
  std::string file = "Metro\n";
  for (int n = 1; n <= 29; ++n) file += "  v851.0125," + std::to_string(n) + "\n";
  file += "THRESHOLD=20\n";
  std::unique_ptr<FreqList> list = readFile(file);
  EXPECT_EQ(count, 28);
  EXPECT_EQ(list->channels()[27].lcn, 0x28);
  EXPECT_EQ(screen().rowText(43), "Only 28 Frequencies!" + std::string(51, ' ') + std::string(9, ' '));
  EXPECT_TRUE(columnsNotIn(43, 1, 71, static_cast<std::uint16_t>(settings().normalColour)).empty());
  EXPECT_EQ(settings().scanThreshold, 50) << "lines after the 29th are not read";
}

TEST_F(FreqListTest, LinesLongerThanAPieceGoOnAsTheNextLine) {
  std::string longDescription = "DESCR=" + std::string(493, 'x');
  ASSERT_EQ(longDescription.size(), 499u);
  readFile("Metro\n" + longDescription + "  v851.0125,1\n");
  EXPECT_EQ(count, 1);
}

TEST_F(FreqListTest, DestructionBlanksTheChannelRows) {
  std::unique_ptr<FreqList> list = readFile("Metro\n  v851.0125,1\n");
  mark(33, 80, 'x', 3);
  list.reset();
  for (int row = 6; row <= 33; ++row) EXPECT_EQ(screen().rowText(row), std::string(80, ' ')) << row;
  EXPECT_TRUE(columnsNotIn(33, 1, 80, static_cast<std::uint16_t>(settings().normalColour)).empty());
}

// ---- writing ----

const std::string canonicalFile =
    "Metro Trunk\n"
    "MAP=B0??????\n"
    "OPTIONS=nVDf\n"
    "PLAN=9\n"
    "DESCR=E-GE NetWkd\n"
    "THRESHOLD=30\n"
    "DISPOSITION=abfulxsr\n"
    "  v851.0125,1,ffff,1a\n"
    " dv852.0125,2,3,0\n"
    "c  853.0125,1f,0,7\n";

TEST_F(FreqListTest, WrittenFileReadsBackToTheSameText) {
  std::unique_ptr<FreqList> list = readFile(canonicalFile);
  ASSERT_EQ(count, 3);
  list->write(dir.file("1234Sys.txt"), bankCodes, true, true, nullptr, "E-GE NetWkd");
  EXPECT_EQ(dir.read("1234Sys.txt"), canonicalFile);
  EXPECT_EQ(dir.read("1234Sys.bak"), canonicalFile);

  settings().reset();
  dispositionTable().resetDefaults();
  std::unique_ptr<FreqList> again = readExisting();
  EXPECT_EQ(again->fileText(bankCodes, true, true, nullptr, "E-GE NetWkd"), canonicalFile);
}

TEST_F(FreqListTest, WrittenChannelLinesLeaveOutChannelsNeverSeenInUseAndCanDropSecondNumbers) {
  std::unique_ptr<FreqList> list = readFile(
      "Metro\n"
      "   851.0125,1,2,5\n"
      "  v852.0125,2,3,6\n");
  settings().scanThreshold = 40;
  EXPECT_EQ(list->fileText(nullptr, false, true, "Other Title", "unknown"),
            "Other Title\n"
            "OPTIONS=nVDf\n"
            "DESCR=unknown\n"
            "THRESHOLD=40\n"
            "DISPOSITION=fvlxsr\n"
            "  v852.0125,2,ffff,6\n");
  EXPECT_EQ(list->fileText(nullptr, false, false, nullptr, "unknown").find(','), std::string::npos);
}

TEST_F(FreqListTest, TableNeverInUseWritesTheHeaderLinesOnly) {
  std::unique_ptr<FreqList> list = readFile("Metro\n   851.0125,1\n   852.0125,2\n");
  list->write(dir.file("1234Sys.txt"), bankCodes, false, true, nullptr, "unknown");
  EXPECT_EQ(dir.read("1234Sys.txt"),
            "Metro\nMAP=????????\nOPTIONS=nVDf\nDESCR=unknown\nTHRESHOLD=50\nDISPOSITION=fvlxsr\n");
}

TEST_F(FreqListTest, EmptyTableWritesNoFile) {
  FreqList list(dir.file("1234Sys.txt"), &count, bankCodes);
  list.write(dir.file("1234Sys.txt"), bankCodes, false, true, nullptr, "unknown");
  EXPECT_FALSE(dir.exists("1234Sys.txt"));
}

TEST_F(FreqListTest, FileThatCannotBeWrittenIsFatal) {
  std::unique_ptr<FreqList> list = readFile("Metro\n  v851.0125,1\n");
  EXPECT_EQ(outputOfFatal([&] { list->write(dir.file("gone/1234Sys.txt"), nullptr, false, true, nullptr, ""); }),
            fatalScreenText("could not open sys.txt file for write\r\n" + dir.file("gone/1234Sys.txt") +
                            ": No such file or directory"));
}

// ---- learned channels ----

TEST_F(FreqListTest, InsertedChannelTakesItsPlaceInOrderAndMovesTheRestDown) {
  std::unique_ptr<FreqList> list = readFile("Metro\n  v851.0125,1\n  v855.0125,5\n  v859.0125,9\n");
  list->channels()[1].activityCount = 12;
  frequencyAssignment& learned = list->insertChannel(3, '8');
  ASSERT_EQ(count, 4);
  std::vector<std::uint16_t> numbers;
  std::vector<int> rows;
  for (const frequencyAssignment& r : list->channels()) {
    numbers.push_back(r.lcn);
    rows.push_back(r.screenRow);
  }
  EXPECT_EQ(numbers, (std::vector<std::uint16_t>{1, 3, 5, 9}));
  EXPECT_EQ(rows, (std::vector<int>{6, 7, 8, 9}));
  EXPECT_EQ(&learned, &list->channels()[1]);
  EXPECT_STREQ(learned.label, "   0x003   ");
  EXPECT_EQ(learned.secondNumber, noSecondNumber);
  EXPECT_EQ(list->channels()[2].activityCount, 12u);
  EXPECT_EQ(textAt(8, 4, 8), "855.0125") << "moved rows are drawn at once";
  EXPECT_EQ(textAt(9, 4, 8), "859.0125");

  list->insertChannel(0xFFF, '8');
  EXPECT_EQ(list->channels()[4].lcn, 0xFFF);
}

}  // namespace
}  // namespace zembrix
