#include "system/trunk_sys.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "doubles/fake_keyboard.h"
#include "doubles/trunk_sys_test.h"
#include "frame/main_loop.h"
#include "platform/common/settings.h"
#include "system/disposition_table.h"

namespace zembrix {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::fatalScreenText;
using testing::outputOfFatal;
using testing::writeOf;

constexpr std::uint8_t quiet = 2;
constexpr std::uint8_t normal = 6;

std::string padded(const std::string& text, std::size_t width) {
  return text + std::string(width - text.size(), ' ');
}

class SystemObjectTest : public testing::TrunkSysTest {
 protected:
  void SetUp() override {
    TrunkSysTest::SetUp();
    settings().quietColour = quiet;
    settings().normalColour = normal;
  }
  void writeSystemFiles() {
    dir.write(file("Sys.txt"), "Metro\nMAP=2???????\nPLAN=0\n  v851.0125,1,ffff,1a\n");
    dir.write(file("Grp.txt"), "0045,7,0,\"Fire\"\n0040,7,0,\"Fire Base\"\n");
    dir.write(file("Ids.txt"), "0123,7,0,\"Engine\"\n");
    dir.write(file("Ptch.txt"), "0801,7,0,\"Patch\"\n");
    dir.write(file("msg.txt"), "M,3,Need backup\n");
  }
};

// ---- construction ----

TEST_F(SystemObjectTest, NewSystemWithoutFilesDrawsItsRowsAndStartsEmpty) {
  TrunkSys& sys = start();

  EXPECT_EQ(screen().rowText(2), "SysId: 1234 Type: ________ Title: " + padded("UnNamed System", 46));
  EXPECT_THAT(columnsNotIn(2, 1, 78, quiet), ElementsAre(8, 9, 10, 11, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46,
                                                          47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61,
                                                          62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76,
                                                          77, 78));
  EXPECT_TRUE(columnsNotIn(2, 35, 45, normal).empty());
  EXPECT_EQ(screen().rowText(3), "   Output   Pr " + std::string(49, ' ') + "E Zembrix v3.9.0");
  EXPECT_EQ(screen().rowText(4), "  Frequency ty Destination Title           ID  T  ID   Caller Title             ");
  EXPECT_EQ(screen().rowText(5), "cdv-------- -- " + std::string(25, '-') + " ----- - ----- " + std::string(25, '-'));
  for (int row = 3; row <= 5; ++row) EXPECT_TRUE(columnsNotIn(row, 1, 80, quiet).empty()) << row;
  EXPECT_EQ(screen().rowText(43).substr(0, 51), "Imported 0 Groups, 0 Radios, 0 Patches, 0 MsgText  ");
  EXPECT_EQ(screen().rowText(41), std::string(27, '-') + " Command / Response Area " + std::string(27, '-') + " ");

  EXPECT_EQ(sys.channelCount, 0);
  EXPECT_EQ(sys.systemTitle(), "UnNamed System");
  EXPECT_EQ(sys.plan, '8');
  EXPECT_STREQ(sys.bankCodes, "????????");
  EXPECT_STREQ(sys.bankUsedFlags, "nnnnnnnn");
  EXPECT_EQ(sys.description(), "unknown");
  EXPECT_EQ(sys.eventLog().firstRow(), 7) << "the log reaches up to the empty channel table";
  EXPECT_EQ(sys.eventLog().rowCount(), 34);
  EXPECT_FALSE(dir.exists(file("Page.txt"))) << "the page log is made by its first line";
  EXPECT_EQ(channelHost(), &sys);
}

TEST_F(SystemObjectTest, SlowDecoderNamesItselfInTheProductTitle) {
  start(siteId, "E48");
  EXPECT_EQ(screen().rowText(3), "   Output   Pr " + std::string(47, ' ') + "E48 Zembrix v3.9.0");
}

TEST_F(SystemObjectTest, SystemReadsItsFilesCountsThemAndSetsUpItsBanks) {
  writeSystemFiles();
  screen().setTextPosition(43, 1);
  screen().writeText(std::string(79, '#'));  // a longer notice before it
  TrunkSys& sys = start();

  EXPECT_EQ(screen().rowText(43), padded("Imported 2 Groups, 1 Radios, 1 Patches, 1 MsgText", 80));
  EXPECT_EQ(textAt(2, 35, 46), padded("Metro", 46));
  EXPECT_EQ(sys.channelCount, 1);
  EXPECT_EQ(sys.plan, '0');
  // Bank 0 is type 2 from the file; the others become type 2 because the plan is neither 8 nor S.
  EXPECT_STREQ(sys.bankCodes, "22222222");
  EXPECT_STREQ(sys.bankUsedFlags, "ynnnnnnn");
  EXPECT_EQ(sys.groups().find(0x0045), nullptr) << "not a group in a type-2 bank";
  ASSERT_NE(sys.groups().find(0x0040), nullptr);
  EXPECT_EQ(sys.groups().find(0x0040)->bankCode, '2');
  EXPECT_EQ(sys.messages().count, 1);
  EXPECT_EQ(sys.channelTable()[0].tuneCommand.bytes(), "RF0851012500\r");
  EXPECT_EQ(sys.eventLog().firstRow(), 8);
}

TEST_F(SystemObjectTest, FileThatNamesNoPlanTakesTheSystemsAndSecondNumbersAreNoted) {
  dir.write(file("Sys.txt"), "Metro\n  v851.0125,1,ffff\n  v852.0125,2,0\n");
  TrunkSys& plain = start();
  EXPECT_EQ(plain.plan, '-');
  EXPECT_EQ(plain.channelList().plan, '-');
  EXPECT_EQ(plain.secondNumbersPresent, 0);

  system.reset();
  dir.write(file("Sys.txt"), "Metro\n  v851.0125,1,ffff\n  v852.0125,2,7\n");
  EXPECT_EQ(start().secondNumbersPresent, 1);
}

// Without a PLAN= line a titled file makes every bank it gives no code type 2,
// which merges groups by sixteens: the operator who wrote it is told once.
TEST_F(SystemObjectTest, FileWithoutAPlanLineIsToldOnRowFortyThreeWhenItsBanksBecomeTypeTwo) {
  const std::string warning = "no PLAN= line in 1234Sys.txt: banks without a MAP= code are read as type 2";
  struct Case {
    const char* file;
    bool warned;
  };
  const Case cases[] = {
      {"Metro\n  v851.0125,1\n", true},
      {"Metro\nMAP=2???????\n  v851.0125,1\n", true},
      {"Metro\nMAP=22222222\n  v851.0125,1\n", false},
      {"Metro\nPLAN=0\n  v851.0125,1\n", false},
      {"Metro\nPLAN=8\n  v851.0125,1\n", false},
      {"\n  v851.0125,1\n", false},
      {nullptr, false},
  };
  testing::FakeKeyboard keyboard;
  MainLoop loop{keyboard, MainLoopStages{}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "no file");
    system.reset();
    std::filesystem::remove(dir.folder() + "/" + file("Sys.txt"));
    if (c.file) dir.write(file("Sys.txt"), c.file);
    start();
    loop.runPass();
    std::string row = screen().rowText(43);
    EXPECT_EQ(row.substr(0, warning.size()) == warning, c.warned) << row;
    if (c.warned) {
      EXPECT_EQ(row.substr(warning.size()), std::string(80 - warning.size(), ' '));
    }
    mark(43, 1, '#');
    loop.runPass();
    EXPECT_EQ(textAt(43, 1, 1), "#") << "told once";
  }
}

TEST_F(SystemObjectTest, ChannelWhoseTextIsNoFrequencyIsReportedOnceByNumber) {
  dir.write(file("Sys.txt"), "Metro\nPLAN=8\n  vabc,1\n  v851.0125,2\n  v,1c\n  v851.01,3\n");
  TrunkSys& sys = start();
  EXPECT_THAT(takeNotices(), ElementsAre("Channel 0x1: frequency \"abc\" cannot be tuned",
                                         "Channel 0x1c: frequency \"\" cannot be tuned"));
  EXPECT_EQ(sys.channelTable()[3].tuneCommand.bytes(), "RF0851010000\r");

  sys.channelFor(9);
  sys.channelFor(9);
  ASSERT_NE(sys.channelFor(9), nullptr);
  EXPECT_THAT(takeNotices(), IsEmpty()) << "a learned channel waits for its frequency without a notice";
}

TEST_F(SystemObjectTest, NewSystemParksTheReceiver) {
  ASSERT_TRUE(receiver.setParkLabel("cdv854.0000"));
  line.forget();
  start();
  EXPECT_EQ(line.bytes(), "RF0854000000\r");
}

// ---- row 3 ----

// Each hold or search text must leave nothing of the one before it, and the
// product title at the row's end must stay whole.
TEST_F(SystemObjectTest, RowThreeShowsOnlyTheLatestFollowTextBesideTheWholeProductTitle) {
  struct Step {
    const char* what;
    std::function<void(TrunkSys&)> act;
    const char* hex;
    const char* dec;
  };
  auto call = [](TrunkSys& sys, std::uint16_t callee, std::uint16_t caller) -> frequencyAssignment& {
    frequencyAssignment& channel = sys.channelTable()[caller ? 0 : 1];
    channel.setMaxType('I', sys.findRadio(callee), caller ? sys.findRadio(caller) : nullptr);
    return channel;
  };
  const Step steps[] = {
      {"a group with a full title", [](TrunkSys& sys) { sys.follower()->holdId(0x0101, false); },
       "Holding: Group=#0101 Harbor Patrol North Shore", "Holding: Group=  257 Harbor Patrol North Shore"},
      {"a pair of radios", [&](TrunkSys& sys) { sys.follower()->holdChannel(call(sys, 0x0300, 0x0301)); },
       "Holding: I=#0300/0301", "Holding: I=  768/  769"},
      {"a patch with a full title", [](TrunkSys& sys) { sys.follower()->holdId(0x0110, true); },
       "Holding: Patch=#0110 County Mutual Aid Channel", "Holding: Patch=  272 County Mutual Aid Channel"},
      {"a lone radio", [&](TrunkSys& sys) { sys.follower()->holdChannel(call(sys, 0x0300, 0)); },
       "Holding: I=#0300 Unit A", "Holding: I=  768 Unit A"},
      {"search", [](TrunkSys& sys) { sys.follower()->resumeSearch(); }, "Searching", "Searching"},
  };
  dir.write(file("Sys.txt"), "Metro\nPLAN=8\n  v851.0125,1\n  v852.0125,2\n");
  for (const char* label : {"E", "E48"}) {
    for (bool hex : {true, false}) {
      SCOPED_TRACE(std::string(label) + (hex ? " hex" : " dec"));
      system.reset();
      TrunkSys& sys = start(siteId, label);
      hex ? useHex() : useDec();
      sys.findGroup(0x0101, 0)->setTitle("Harbor Patrol North Shore");
      sys.findPatch(0x0110, 0)->setTitle("County Mutual Aid Channel");
      sys.findRadio(0x0300)->setTitle("Unit A");
      const std::string untouched = screen().rowText(3);
      for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act(sys);
        std::string expected = untouched;
        std::string text = hex ? step.hex : step.dec;
        expected.replace(16, text.size(), text);
        EXPECT_EQ(screen().rowText(3), expected);
      }
    }
  }
}

// ---- save, disableSave, destruction ----

TEST_F(SystemObjectTest, SaveWritesTheListsAndTheSystemFileAndShowsTheCounts) {
  writeSystemFiles();
  TrunkSys& sys = start();
  sys.findRadio(0x0200);
  sys.save();

  EXPECT_EQ(screen().rowText(43).substr(0, 60), padded("Saved 1 Groups, 2 Radios, 1 Patches", 60));
  EXPECT_THAT(dir.read(file("Ids.txt")), HasSubstr("0200,"));
  EXPECT_THAT(dir.read(file("Grp.txt")), HasSubstr("0040,"));
  EXPECT_THAT(dir.read(file("Ptch.txt")), HasSubstr("0801,"));
  EXPECT_EQ(dir.read(file("Sys.txt")),
            "Metro\nMAP=22222222\nOPTIONS=nVDf\nPLAN=0\nDESCR=unknown\nTHRESHOLD=50\nDISPOSITION=fvlxsr\n"
            "  v851.0125,1,ffff,1a\n");
  EXPECT_TRUE(dir.exists(file("Sys.bak")));
  EXPECT_TRUE(dir.exists(file("Grp.bak")));
}

// The site's patch announcements carry the code '0'; a hybrid bank keeps its
// letter through them, and the file keeps what it said.
TEST_F(SystemObjectTest, PatchAnnouncementLeavesValidBankCodesThatReadBackAsSaved) {
  struct Case {
    const char* map;
    const char* after;
  };
  const Case cases[] = {{"a0000000", "a0000000"}, {"m000000b", "m000000b"}, {"A0000000", "00000000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map);
    system.reset();
    dir.write(file("Sys.txt"), std::string("Metro\nMAP=") + c.map + "\nPLAN=8\n  v851.0125,1\n");
    TrunkSys& sys = start();
    sys.notePatch(0x0100, 0x0100, '0');
    sys.notePatch(0x0100, 0x0120, '0');
    sys.refreshBetweenUpdates();
    EXPECT_EQ(textAt(2, 19, 8), c.after);
    sys.save();
    EXPECT_THAT(dir.read(file("Sys.txt")), HasSubstr(std::string("\nMAP=") + c.after + "\n"));

    system.reset();
    start().refreshBetweenUpdates();
    EXPECT_EQ(textAt(2, 19, 8), c.after) << "read back as it was saved";
  }
}

TEST_F(SystemObjectTest, SaveOfASystemWithoutChannelsWritesNoSystemFile) {
  TrunkSys& sys = start();
  sys.findGroup(0x0045, 0);
  sys.save();
  EXPECT_TRUE(dir.exists(file("Grp.txt")));
  EXPECT_FALSE(dir.exists(file("Sys.txt")));
}

TEST_F(SystemObjectTest, DisableSaveMarksTheSystemRowOnce) {
  TrunkSys& sys = start();
  sys.disableSave();
  EXPECT_EQ(sys.saveOnExit, 0);
  EXPECT_EQ(textAt(2, 8, 5), "1234u");
  EXPECT_EQ(screen().cell(2, 12).attribute, normal);

  mark(2, 12, '#');
  sys.disableSave();
  EXPECT_EQ(textAt(2, 12, 1), "#");
}

TEST_F(SystemObjectTest, DestructionParksTheReceiverSavesAndClearsItsRows) {
  writeSystemFiles();
  ASSERT_TRUE(receiver.setParkLabel("cdv854.0000"));
  TrunkSys& sys = start();
  sys.follower()->tune(&sys.channelTable()[0]);
  sys.findRadio(0x0300);
  line.forget();

  takeNotices();
  system.reset();
  EXPECT_EQ(line.bytes(), "RF0854000000\r");
  EXPECT_EQ(receiver.tunedCommand, nullptr);
  EXPECT_THAT(dir.read(file("Ids.txt")), HasSubstr("0300,"));
  EXPECT_THAT(takeNotices(), ElementsAre("Saved 1234: 1 Groups, 2 Radios, 1 Patches"))
      << "told after the next system's start";
  EXPECT_EQ(screen().rowText(2), "SysId:      Type:          Title:" + std::string(47, ' '));
  EXPECT_EQ(columnsNotIn(2, 1, 73, quiet), (std::vector<int>{8,  9,  10, 11, 19, 20, 21, 22, 23, 24, 25, 26, 35, 36, 37,
                                                            38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52,
                                                            53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65}));
  EXPECT_EQ(screen().rowText(6), std::string(80, ' '));
  EXPECT_EQ(channelHost(), nullptr);
}

TEST_F(SystemObjectTest, SystemWithSavingDisabledWritesNothingWhenItGoes) {
  writeSystemFiles();
  start().findRadio(0x0300);
  system->disableSave();
  takeNotices();
  system.reset();
  EXPECT_THAT(takeNotices(), IsEmpty());
  EXPECT_THAT(dir.read(file("Ids.txt")), Not(HasSubstr("0300,")));
  EXPECT_FALSE(dir.exists(file("Ids.bak")));
}

// A file that is there but cannot be read stops the start with its name and
// why, and stays as it was: saved back it would lose what it holds.
TEST_F(SystemObjectTest, AFileThatCannotBeReadStopsTheStartAndIsKept) {
  struct File {
    const char* suffix;
    const char* what;
  };
  const File files[] = {{"Sys.txt", "system"}, {"Ids.txt", "Radio"}, {"Grp.txt", "Group"},
                        {"Ptch.txt", "Patch"}, {"msg.txt", "message"}};
  struct Kind {
    const char* name;
    std::function<void(const std::string&)> make;
    std::function<bool(const std::string&)> stillThere;
    const char* reason;
  };
  const Kind kinds[] = {
      {"a folder", [](const std::string& path) { std::filesystem::create_directory(path); },
       [](const std::string& path) { return std::filesystem::is_directory(path); }, "a folder is in its place"},
      // Opening one to read would wait for a writer that never comes.
      {"a FIFO", [](const std::string& path) { ::mkfifo(path.c_str(), 0600); },
       [](const std::string& path) { return std::filesystem::is_fifo(path); }, "not a regular file"},
  };
  for (const File& f : files) {
    for (const Kind& kind : kinds) {
      SCOPED_TRACE(std::string(kind.name) + " as " + file(f.suffix));
      std::string path = dir.file(file(f.suffix));
      kind.make(path);
      EXPECT_EQ(outputOfFatal([&] { start(); }),
                fatalScreenText("cannot read " + std::string(f.what) + " file\r\n" + path + ": " + kind.reason));
      EXPECT_TRUE(kind.stillThere(path));
      std::filesystem::remove(path);
    }
  }
}

// Root reads a file of mode 000 all the same, so as root the start runs on a
// thread of its own that is another user for the while (credentials are a
// thread's own to the kernel).
TEST_F(SystemObjectTest, AnIdFileWithoutReadPermissionStopsTheStartAndIsKept) {
  constexpr long nobody = 65534;
  std::string path = dir.write(file("Grp.txt"), "0045,0,5,\"Fire\"\n");
  ::chmod(path.c_str(), 0);
  std::string shown;
  bool dropped = true;
  std::thread([&] {
    if (::geteuid() == 0 && ::syscall(SYS_setresuid, -1L, nobody, -1L) != 0) {
      dropped = false;
      return;
    }
    shown = outputOfFatal([&] { start(); });
    if (::geteuid() != ::getuid()) ::syscall(SYS_setresuid, -1L, static_cast<long>(::getuid()), -1L);
  }).join();
  if (!dropped) GTEST_SKIP() << "running as root and cannot become another user here";
  EXPECT_EQ(shown, fatalScreenText("cannot read Group file\r\n" + path + ": Permission denied"));
  ::chmod(path.c_str(), 0600);
  EXPECT_EQ(dir.read(file("Grp.txt")), "0045,0,5,\"Fire\"\n");
}

TEST_F(SystemObjectTest, SaveThatFailedIsNotStartedAgainWhenTheSystemGoes) {
  TrunkSys& sys = start();
  sys.findGroup(0x0045, 0);
  sys.findRadio(0x0300);
  std::filesystem::remove_all(dir.folder());
  EXPECT_EQ(outputOfFatal([&] { sys.save(); }),
            fatalScreenText("open of group file for write failed!\r\n" + dir.file(file("Grp.txt")) +
                            ": No such file or directory"));

  std::filesystem::create_directories(dir.folder());
  system.reset();
  EXPECT_FALSE(dir.exists(file("Grp.txt")));
  EXPECT_FALSE(dir.exists(file("Ids.txt"))) << "the exit path would save again";
}

struct DescriptionCase {
  bool confirmed;
  bool singleChannel;
  bool networked;
  const char* text;
};

TEST_F(SystemObjectTest, DescriptionNamesTheSiteKind) {
  const DescriptionCase cases[] = {
      {false, false, false, "unknown"},
      {true, false, false, "E-GE"},
      {true, true, false, "E-GE/SCAT"},
      {true, false, true, "E-GE NetWkd"},
      {true, true, true, "E-GE/SCAT NetWkd"},
  };
  TrunkSys& sys = start();
  for (const DescriptionCase& c : cases) {
    sys.typeLabel = c.confirmed ? "E-GE" : "unknown";
    sys.scatSuffix = c.singleChannel ? "/SCAT" : nullptr;
    sys.networked = c.networked ? 1 : 0;
    EXPECT_EQ(sys.description(), c.text);
  }
}

// ---- periodic update ----

TEST_F(SystemObjectTest, PeriodicUpdateEndsTheToneTimesAndRunsEveryChannel) {
  dir.write(file("Sys.txt"), "Metro\n  v851.0125,1\n  v852.0125,2\n");
  TrunkSys& sys = start();
  sys.toneStartTime = clockNow;
  clockNow += 5;
  sys.periodicUpdate();
  EXPECT_EQ(sys.toneStartTime, clockNow - 5);
  clockNow += 1;
  sys.periodicUpdate();
  EXPECT_EQ(sys.toneStartTime, 0u) << "a new tone may start once five seconds have passed";

  pc.bus.preset(0x61, 0x43);
  pc.bus.accesses.clear();
  sys.toneStartCount = 100;
  sys.toneLength = 11;
  messages = 111;
  sys.periodicUpdate();
  EXPECT_EQ(sys.toneStartCount, 100u);
  EXPECT_THAT(pc.bus.writes(), IsEmpty());
  messages = 112;
  sys.periodicUpdate();
  EXPECT_EQ(sys.toneStartCount, 0u);
  EXPECT_THAT(pc.bus.writes(), ElementsAre(writeOf(0x61, 0x40)));

  for (frequencyAssignment& record : sys.channelTable()) {
    record.setMaxType('G', sys.findGroup(static_cast<std::uint16_t>(0x100 * record.lcn), 0), nullptr);
  }
  messages += static_cast<std::uint32_t>(settings().activeTimeout) + 1;
  sys.periodicUpdate();
  for (const frequencyAssignment& record : sys.channelTable()) EXPECT_EQ(record.state, ChannelState::hang);
}

// ---- learning channels and the control channel ----

TEST_F(SystemObjectTest, CallChannelIsLearnedAtItsThirdSightingWithinOnePeriod) {
  dir.write(file("Sys.txt"), "Metro\n  v851.0125,1\n  v859.0125,9\n");
  TrunkSys& sys = start();
  EXPECT_EQ(sys.channelFor(5), nullptr);
  EXPECT_EQ(sys.channelFor(5), nullptr);
  sys.resetSightings();
  EXPECT_EQ(sys.channelFor(5), nullptr);
  EXPECT_EQ(sys.channelFor(5), nullptr);
  frequencyAssignment* learned = sys.channelFor(5);
  ASSERT_NE(learned, nullptr);

  EXPECT_EQ(sys.channelCount, 3);
  EXPECT_EQ(learned, &sys.channelTable()[1]);
  EXPECT_EQ(sys.channelFor(5), learned);
  EXPECT_STREQ(learned->label, "   0x005   ");
  EXPECT_FALSE(learned->hasTuneCommand()) << "the receiver waits for a real frequency";
  EXPECT_EQ(sys.channelTable()[2].lcn, 9);
  EXPECT_EQ(sys.channelTable()[2].screenRow, 8);
  EXPECT_EQ(sys.eventLog().firstRow(), 10) << "the log gives up its top row to the new channel";
  EXPECT_EQ(sys.eventLog().rowCount(), 31);
  EXPECT_EQ(sys.sightings[5], 0);
}

TEST_F(SystemObjectTest, ControlChannelIsLearnedAtItsSecondSightingAndMarkedAtTheNext) {
  TrunkSys& sys = start();
  sys.noteControlChannel(7);
  EXPECT_EQ(sys.channelCount, 0);
  sys.noteControlChannel(7);
  ASSERT_EQ(sys.channelCount, 1);
  EXPECT_EQ(sys.channelTable()[0].state, ChannelState::idle);
  sys.noteControlChannel(7);
  EXPECT_EQ(sys.channelTable()[0].state, ChannelState::control);
  EXPECT_EQ(sys.channelTable()[0].label[1], 'd');
}

TEST_F(SystemObjectTest, TwentyNinthChannelIsRefusedAtEverySightingUntilTheReset) {
  std::string table = "Metro\n";
  for (int n = 1; n <= 28; ++n) table += "  v851.0125," + std::to_string(n) + "\n";
  dir.write(file("Sys.txt"), table);
  TrunkSys& sys = start();
  const std::string refusal = padded("Too Many Frequencies", 58);
  sys.channelFor(0x1f);
  sys.channelFor(0x1f);
  EXPECT_NE(screen().rowText(43).substr(0, 58), refusal);
  EXPECT_EQ(sys.channelFor(0x1f), nullptr);
  EXPECT_EQ(screen().rowText(43).substr(0, 58), refusal);
  EXPECT_TRUE(columnsNotIn(43, 1, 58, normal).empty());

  mark(43, 1, '#');
  EXPECT_EQ(sys.channelFor(0x1f), nullptr);
  EXPECT_EQ(screen().rowText(43).substr(0, 58), refusal);
  sys.resetSightings();
  mark(43, 1, '#');
  sys.channelFor(0x1f);
  EXPECT_EQ(textAt(43, 1, 1), "#");
  EXPECT_EQ(sys.channelCount, 28);
}

struct PlanCase {
  const char* planLine;
  const char* frequency;
  char plan;
};

TEST_F(SystemObjectTest, ControlChannelIsTheOnlyOneAndItsFrequencyGivesAMissingPlan) {
  const PlanCase cases[] = {
      {"", "851.0125", '8'}, {"", "935.0125", '9'}, {"", "460.1250", '0'}, {"PLAN=S\n", "851.0125", 'S'},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.frequency + std::string(" ") + c.planLine);
    system.reset();
    dir.write(file("Sys.txt"), std::string("Metro\n") + c.planLine + "  v" + c.frequency + ",1\n   851.5000,2\n");
    TrunkSys& sys = start();
    sys.noteControlChannel(2);
    EXPECT_EQ(sys.plan, c.planLine[0] ? 'S' : '8') << "the first control channel named the plan";
    sys.noteControlChannel(1);
    EXPECT_EQ(sys.channelTable()[0].state, ChannelState::control);
    EXPECT_EQ(sys.channelTable()[1].state, ChannelState::idle);
  }
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.frequency + std::string(" ") + c.planLine);
    system.reset();
    dir.write(file("Sys.txt"), std::string("Metro\n") + c.planLine + "  v" + c.frequency + ",1\n");
    TrunkSys& sys = start();
    sys.noteControlChannel(1);
    EXPECT_EQ(sys.plan, c.plan);
    sys.save();
    EXPECT_THAT(dir.read(file("Sys.txt")), HasSubstr(std::string("\nPLAN=") + c.plan + "\n"));
  }
}

}  // namespace
}  // namespace zembrix
