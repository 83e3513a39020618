#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "doubles/trunk_sys_test.h"
#include "platform/common/screen_map.h"
#include "platform/common/settings.h"
#include "system/disposition_table.h"
#include "system/trunk_sys.h"

namespace zembrix {
namespace {

using ::testing::IsEmpty;

// The text must not be longer than width: the subtraction is unsigned and would wrap to an
// enormous count.
std::string padded(const std::string& text, std::size_t width) {
  return text + std::string(width - text.size(), ' ');
}

// Four channels numbered 1 to 4, two named groups, a named radio and a patch.
class CallHandlingTest : public testing::TrunkSysTest {
 protected:
  // The files have to exist before start(), which builds the system from them. A test that needs
  // other channels rewrites Sys.txt and starts again.
  void SetUp() override {
    TrunkSysTest::SetUp();
    dir.write(file("Sys.txt"), "Metro\nPLAN=8\n  v851.0125,1\n  v852.0125,2\n  v853.0125,3\n  v854.0125,4\n");
    dir.write(file("Grp.txt"), "0045,7,0,\"Fire Dispatch\"\n0046,7,60,\"Police\"\n");
    dir.write(file("Ids.txt"), "0123,7,0,\"Engine 5\"\n");
    dir.write(file("Ptch.txt"), "0801,7,0,\"Patch\"\n");
    start();
  }

  TrunkSys& sys() { return *system; }
  // Takes a position in the table counted from 1, without a range check. It equals the channel
  // number only while channels 1 to 4 fill the table; after channel 9 is learned, channel(5) is
  // its record.
  frequencyAssignment& channel(int number) { return sys().channelTable()[static_cast<std::size_t>(number - 1)]; }
  // Gives null for an unknown id, so a test can prove that nothing was created; findGroup() would
  // create the record.
  designation* group(std::uint16_t id) { return sys().groups().find(id); }
  designation* radio(std::uint16_t id) { return sys().radios().find(id); }
  std::string pageLog() const { return dir.read(file("Page.txt")); }
  std::string windowLine(int index) { return std::string(sys().eventLog().line(index)); }
};

// ---- group calls ----

TEST_F(CallHandlingTest, RepeatedGroupCallOnlyRefreshesAndAnotherGroupStartsANewCall) {
  sys().groupCallUpdate(1, 0x0045, digitalCallFlag);
  frequencyAssignment& ch = channel(1);
  EXPECT_EQ(ch.callKind, 'G');
  EXPECT_EQ(ch.target, group(0x0045));
  EXPECT_EQ(ch.source, nullptr);
  EXPECT_EQ(ch.callFlags, digitalCallFlag);
  EXPECT_EQ(ch.state, ChannelState::active);
  EXPECT_TRUE(ch.refreshed);
  EXPECT_EQ(group(0x0045)->lastNoted, clockNow);
  EXPECT_EQ(group(0x0045)->bankCode, '0');

  // Cleared by hand, so the check below passes only if the repeated message sets it again.
  ch.refreshed = false;
  clockNow += 3;
  sys().groupCallUpdate(1, 0x0045, emergencyCall);
  EXPECT_EQ(ch.callFlags, digitalCallFlag) << "the running call keeps its flags";
  EXPECT_TRUE(ch.refreshed);
  EXPECT_EQ(group(0x0045)->lastNoted, clockNow);

  sys().groupCallUpdate(1, 0x0046, emergencyCall);
  EXPECT_EQ(ch.target, group(0x0046));
  EXPECT_EQ(ch.callFlags, emergencyCall);
  EXPECT_EQ(group(0x0045)->hits, 1u);
}

struct PatchCallCase {
  bool withCaller;  // groupCall, else groupCallUpdate
  std::uint16_t group;
  std::uint16_t flags;
  bool toThePatch;
};

// Patch 0x0801 is known, 0x0802 is not. The calls of the known patch come
// first: a call that missed the patch would leave a group 0x0801 behind.
TEST_F(CallHandlingTest, PatchCallGoesToAKnownPatchAndOtherwiseToTheGroup) {
  const PatchCallCase cases[] = {
      {false, 0x0801, patchCall, true},           {true, 0x0801, patchCall, true},
      {false, 0x0801, emergencyPatchCall, true},  {true, 0x0801, emergencyPatchCall, true},
      {false, 0x0802, emergencyPatchCall, false}, {true, 0x0802, patchCall, false},
      {false, 0x0801, plainCall, false},          {true, 0x0801, emergencyCall, false},
  };
  int number = 0;
  for (const PatchCallCase& c : cases) {
    SCOPED_TRACE(std::string(c.withCaller ? "with caller " : "") + std::to_string(c.group) + " type " +
                 std::to_string(c.flags));
    number = number % 4 + 1;
    channel(number).release();
    if (c.withCaller) {
      sys().groupCall(number, c.group, 0x0123, c.flags);
    } else {
      sys().groupCallUpdate(number, c.group, c.flags);
    }
    designation* target = channel(number).target;
    ASSERT_NE(target, nullptr);
    if (c.toThePatch) {
      EXPECT_EQ(target, sys().patches().find(c.group));
      EXPECT_EQ(target->kind, 'P');
      EXPECT_EQ(group(c.group), nullptr) << "a patch call makes no group";
    } else {
      EXPECT_EQ(target, group(c.group));
      EXPECT_EQ(target->kind, 'G');
    }
    EXPECT_EQ(channel(number).callFlags, c.flags);
  }
  EXPECT_EQ(sys().patches().find(0x0802), nullptr) << "a call creates no patch";
}

TEST_F(CallHandlingTest, GroupCallWithCallerRecordsAndNamesTheCallerWhenVerbose) {
  sys().groupCall(1, 0x0045, 0x0200, digitalCallFlag);
  frequencyAssignment& ch = channel(1);
  ASSERT_NE(radio(0x0200), nullptr);
  EXPECT_EQ(ch.target, group(0x0045));
  EXPECT_EQ(ch.source, radio(0x0200));
  EXPECT_EQ(ch.callFlags, digitalCallFlag);
  EXPECT_TRUE(ch.refreshed);
  EXPECT_EQ(radio(0x0200)->titleText(), "[#0045]Fire Dispatch");
  EXPECT_EQ(radio(0x0200)->lastNoted, clockNow);
  EXPECT_EQ(radio(0x0200)->bankCode, '0');

  sys().groupCall(2, 0x0046, 0x0123, 0);
  EXPECT_EQ(radio(0x0123)->titleText(), "Engine 5") << "a named radio keeps its name";

  // With verbose off the caller is dropped and gets no record, but the group is still recorded.
  settings().verbose = false;
  sys().groupCall(3, 0x0047, 0x0300, 0);
  EXPECT_EQ(channel(3).target, group(0x0047));
  EXPECT_EQ(channel(3).source, nullptr);
  EXPECT_EQ(radio(0x0300), nullptr);
  EXPECT_EQ(group(0x0047)->bankCode, '0');
}

// Sightings are counted by channel number, whichever call method reports them: two group messages
// bring channel 9 to 2 and the individual call to 3. The first two leave no group or radio behind.
TEST_F(CallHandlingTest, CallOnAChannelNotInTheTableIsOnlyASighting) {
  sys().groupCallUpdate(9, 0x0047, 0);
  sys().groupCall(9, 0x0047, 0x0300, 0);
  EXPECT_EQ(group(0x0047), nullptr);
  EXPECT_EQ(radio(0x0300), nullptr);
  EXPECT_EQ(sys().sightings[9], 2);
  EXPECT_EQ(sys().channelCount, 4);

  sys().individualCallUpdate(9, 0x0301, false, false, false);
  ASSERT_EQ(sys().channelCount, 5) << "the third sighting learns the channel";
  EXPECT_EQ(channel(5).target, radio(0x0301)) << "and the call goes on it";
}

// The table starts as 1, 2, 4, 5. Channel 3 is inserted third, so channel 5 moves from fourth to
// fifth place and one screen row down. The receiver refers to its channel by a pointer to the
// record's tuneCommand, so that pointer must move too.
TEST_F(CallHandlingTest, ALearnedChannelMovesTheTunedChannelAndTheReceiverKnowsWhereItWent) {
  dir.write(file("Sys.txt"), "Metro\nPLAN=8\n  v851.0125,1\n  v852.0125,2\n  v854.0125,4\n  v855.0125,5\n");
  start();
  sys().follower()->tune(sys().channelFor(5));
  for (int sighting = 0; sighting < 3; ++sighting) sys().groupCallUpdate(3, 0x0047, 0);
  ASSERT_EQ(sys().channelCount, 5) << "channel 3 is learned and the records after it move up";
  EXPECT_EQ(receiver.tunedCommand, &sys().channelFor(5)->tuneCommand);
  const int row = sys().channelFor(5)->screenRow;
  EXPECT_EQ(textAt(row, layout::receiverMarkerColumn, 1), "*") << "the marker moves with the channel";
  EXPECT_EQ(textAt(row - 1, layout::receiverMarkerColumn, 1), " ");

  line.forget();
  // A receiver left with the address of the fourth place would now be pointing at channel 4 and
  // could take this for a repeat; the bytes sent show a real change.
  receiver.tune(&sys().channelFor(4)->tuneCommand);
  EXPECT_EQ(line.bytes(), "RF0854012500\r") << "channel 4 now sits where 5 was, and the receiver is still on 5";
}

// ---- individual calls ----

struct IndividualStep {
  const char* what;
  std::uint16_t radio;
  // Each adds one bit to the call flags: digital 0x10, fFlag 0x20, lowerCase 0x08.
  bool digital, fFlag, lowerCase;
  std::uint16_t target;  // 0: none
  std::uint16_t source;
  std::uint16_t flags;
};

// The first radio becomes the target, a different second one the source, and a third starts a new
// call. A radio that joins or replaces brings its own flags (0x20, then 0x08), but one already in
// the call changes nothing: lowerCase in the second step leaves 0x10 as it is.
TEST_F(CallHandlingTest, OneMessageIndividualCallsJoinContinueOrReplaceTheCall) {
  const IndividualStep steps[] = {
      {"first radio on an idle channel", 0x0201, true, false, false, 0x0201, 0, 0x10},
      {"the same radio again", 0x0201, false, false, true, 0x0201, 0, 0x10},
      {"a second radio joins", 0x0202, false, true, false, 0x0201, 0x0202, 0x20},
      {"the second radio again", 0x0202, true, false, false, 0x0201, 0x0202, 0x20},
      {"the first radio again", 0x0201, true, false, false, 0x0201, 0x0202, 0x20},
      {"a third radio replaces the call", 0x0203, false, false, true, 0x0203, 0, 0x08},
  };
  frequencyAssignment& ch = channel(1);
  for (const IndividualStep& step : steps) {
    SCOPED_TRACE(step.what);
    ch.refreshed = false;
    sys().individualCallUpdate(1, step.radio, step.digital, step.fFlag, step.lowerCase);
    EXPECT_EQ(ch.callKind, 'I');
    EXPECT_EQ(ch.target, step.target ? radio(step.target) : nullptr);
    EXPECT_EQ(ch.source, step.source ? radio(step.source) : nullptr);
    EXPECT_EQ(ch.callFlags, step.flags);
    EXPECT_TRUE(ch.refreshed);
    EXPECT_EQ(radio(step.radio)->bankCode, '0');
  }

  sys().groupCallUpdate(2, 0x0045, 0);
  sys().individualCallUpdate(2, 0x0201, false, true, false);
  EXPECT_EQ(channel(2).callKind, 'I') << "a group call's channel gets a new individual call";
  EXPECT_EQ(channel(2).target, radio(0x0201));
  EXPECT_EQ(channel(2).callFlags, 0x20);
  EXPECT_EQ(ch.state, ChannelState::active);
  EXPECT_EQ(ch.target, radio(0x0203)) << "the radio left channel 1, the other stays";
}

// With verbose on, the first radio is the target, the second the source, and the flags give 0x10 +
// 0x20 + 0x08 = 0x38. With it off, only the second radio is kept, as the target.
TEST_F(CallHandlingTest, TwoMessageIndividualCallRecordsBothRadiosOnlyWhenVerbose) {
  sys().individualCall(1, 0x0201, 0x0202, true, true, true);
  EXPECT_EQ(channel(1).target, radio(0x0201));
  EXPECT_EQ(channel(1).source, radio(0x0202));
  EXPECT_EQ(channel(1).callFlags, 0x38);
  EXPECT_EQ(radio(0x0201)->bankCode, '0');
  EXPECT_EQ(radio(0x0202)->bankCode, '0');
  EXPECT_EQ(radio(0x0201)->lastNoted, clockNow);
  EXPECT_TRUE(channel(1).refreshed);

  settings().verbose = false;
  sys().individualCall(2, 0x0301, 0x0302, false, false, false);
  EXPECT_EQ(channel(2).target, radio(0x0302)) << "the earlier message's radio";
  EXPECT_EQ(channel(2).source, nullptr);
  EXPECT_EQ(radio(0x0301), nullptr);
  EXPECT_EQ(channel(2).callFlags, 0);
}

// ---- affiliations and the event log ----

TEST_F(CallHandlingTest, AffiliationGoesToBothLogsWithTheirTimeTexts) {
  dispositionTable().setDisposition('a', 'b');
  sys().noteAffiliation(0x0123, 0x0045);
  // The radio title is right-aligned in 25 columns (17 spaces and 8 characters), the group title
  // left-aligned in 25. The line is 68 characters; the window's 9-character time makes 77, and
  // padding fills the row to 80.
  const std::string line = std::string(17, ' ') + "Engine 5 #0123 Af-> #0045 " + padded("Fire Dispatch", 25);
  EXPECT_EQ(pageLog(), "Nov 14 22:13:20  " + line + "\n");
  EXPECT_EQ(windowLine(0), padded("22:13:20 " + line, 80));
  EXPECT_EQ(radio(0x0123)->lastNoted, clockNow);
  EXPECT_EQ(group(0x0045)->lastNoted, clockNow);
  for (const frequencyAssignment& ch : sys().channelTable()) EXPECT_EQ(ch.state, ChannelState::idle);
}

// The radio in decimal, the group in AFS.
TEST_F(CallHandlingTest, AffiliationInAfsShowsTheRadioInDecimalAndTheGroupAsAgencyFleetSubfleet) {
  dispositionTable().setDisposition('a', 's');
  dispositionTable().setDisposition('f', 'w');
  sys().noteAffiliation(0x0123, 586);
  EXPECT_EQ(windowLine(0), padded("22:13:20 " + std::string(17, ' ') + "Engine 5   291 Af-> 04-092 ?", 80));
}

TEST_F(CallHandlingTest, RepeatWithinFiveSecondsIsIgnored) {
  dispositionTable().setDisposition('a', 'd');
  sys().noteAffiliation(0x0123, 0x0045);
  clockNow += 5;
  sys().noteAffiliation(0x0123, 0x0045);
  EXPECT_EQ(radio(0x0123)->lastNoted, clockNow - 5) << "ignored entirely";
  // Now 6 seconds after the accepted one. If the ignored repeat had restarted the interval, this
  // one would be 1 second late and dropped too.
  clockNow += 1;
  sys().noteAffiliation(0x0123, 0x0045);
  sys().noteAffiliation(0x0123, 0x0046);
  sys().noteAffiliation(0x0124, 0x0046);
  std::string log = pageLog();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4);
  EXPECT_EQ(lastAffiliation.radio, 0x0124);
  EXPECT_EQ(lastAffiliation.group, 0x0046);
  EXPECT_EQ(lastAffiliation.time, clockNow);
}

// The last affiliation is kept outside the system object, so a repeat 2 seconds later is still
// recognised by a newly started system.
TEST_F(CallHandlingTest, AffiliationMemoryOutlivesTheSystem) {
  dispositionTable().setDisposition('a', 'd');
  sys().noteAffiliation(0x0123, 0x0045);
  system.reset();
  start();
  clockNow += 2;
  sys().noteAffiliation(0x0123, 0x0045);
  std::string log = pageLog();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
}

// Group 0 stands for no group, which leaves nothing to name the radio after, so its title stays a
// question mark.
TEST_F(CallHandlingTest, UnaffiliationLogsAnEmptyTitleAndNamesNoRadio) {
  dispositionTable().setDisposition('a', 's');
  sys().noteAffiliation(0x0200, 0);
  EXPECT_EQ(windowLine(0), padded("22:13:20 " + std::string(24, ' ') + "? #0200 Unaf      ", 80));
  EXPECT_EQ(radio(0x0200)->titleText(), "?");
  EXPECT_EQ(pageLog(), "") << "'s' is the window only";
}

TEST_F(CallHandlingTest, AffiliationNamesAnUnnamedRadioAfterItsGroup) {
  dispositionTable().setDisposition('a', 'd');
  sys().noteAffiliation(0x0200, 0x0045);
  EXPECT_EQ(radio(0x0200)->titleText(), "[#0045]Fire Dispatch");
  EXPECT_EQ(pageLog(), "Nov 14 22:13:20  " + std::string(5, ' ') +
                           "[#0045]Fire Dispatch #0200 Af-> #0045 " + padded("Fire Dispatch", 25) + "\n");
  EXPECT_EQ(sys().eventLog().line(0), std::string(80, ' ')) << "'d' is the page log only";

  sys().noteAffiliation(0x0123, 0x0046);
  EXPECT_EQ(radio(0x0123)->titleText(), "Engine 5");
}

// 0x0200 is 512 and 0x0045 is 69. The line pads ids with spaces to five columns, the title with
// zeros.
TEST_F(CallHandlingTest, DecimalFormatShowsDecimalIdsInTheLineAndTheTitle) {
  useDec();
  dispositionTable().setDisposition('a', 's');
  sys().noteAffiliation(0x0200, 0x0045);
  EXPECT_EQ(radio(0x0200)->titleText(), "[00069]Fire Dispatch");
  EXPECT_EQ(windowLine(0).substr(0, 67), "22:13:20      [00069]Fire Dispatch   512 Af->    69 Fire Dispatch  ");
}

TEST_F(CallHandlingTest, IgnoredAffiliationsAreWrittenNowhere) {
  sys().noteAffiliation(0x0123, 0x0045);
  EXPECT_EQ(pageLog(), "");
  EXPECT_EQ(sys().eventLog().line(0), std::string(80, ' '));
  EXPECT_EQ(radio(0x0123)->lastNoted, clockNow) << "the radio is heard all the same";
}

struct FilterCase {
  std::uint8_t radioPriority;  // the threshold is 50
  std::uint16_t group;  // 0x0045 priority 0, 0x0046 priority 60, 0 none
  bool logged;
};

TEST_F(CallHandlingTest, FilteredLogKeepsAffiliationsWithinTheThreshold) {
  const FilterCase cases[] = {
      {0, 0x0045, true}, {0, 0x0046, false}, {0, 0, false}, {10, 0x0046, true}, {10, 0, true},
      {50, 0, true},     {51, 0, false},
  };
  settings().filterLog = true;
  dispositionTable().setDisposition('a', 'd');
  std::uint16_t radioId = 0x0400;
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.radioPriority) + " to " + std::to_string(c.group));
    sys().findRadio(radioId)->priority = c.radioPriority;
    std::size_t before = pageLog().size();
    sys().noteAffiliation(radioId++, c.group);
    EXPECT_EQ(pageLog().size() > before, c.logged);
  }
}

// The day is padded with a space to two columns. 1704067199 is the last second of 2023 in UTC.
TEST_F(CallHandlingTest, TimeTextIsMonthDayAndTimeWithATrailingSpace) {
  EXPECT_EQ(sys().timeText(), "Nov 14 22:13:20 ");
  clockNow = 1699150000;
  EXPECT_EQ(sys().timeText(), "Nov  5 02:06:40 ");
  clockNow = 1704067199;
  EXPECT_EQ(sys().timeText(), "Dec 31 23:59:59 ");
}

// ---- look-ups ----

struct BankCase {
  char bankCode;
  std::uint16_t id;
  char code;
  std::uint16_t group;
  char bankCodeAfter;
};

TEST_F(CallHandlingTest, GroupLookUpMasksTheIdAsItsBankSays) {
  const BankCase cases[] = {
      {'?', 0x00D7, 0, 0x00D7, '?'}, {'0', 0x00D7, 0, 0x00D7, '0'},   {'2', 0x00D7, 0, 0x00D0, '2'},
      {'B', 0x00D7, 0, 0x00C0, 'B'}, {'B', 0x00D7, 'A', 0x00D0, 'A'}, {'B', 0x00D7, 'B', 0x00C0, 'B'},
      {'b', 0x00D7, 0, 0x00C0, 'b'}, {'b', 0x00D7, 'A', 0x00D0, 'a'}, {'N', 0x1FFF, 0, 0x1000, 'N'},
      {'2', 0x2047, 0, 0x2040, '2'}, {'M', 0x07FF, 0, 0x0000, 'M'},   {'2', 0x00DF, 0, 0x00D0, '2'},
      {'b', 0x00D7, '0', 0x00C0, 'b'},
  };
  for (const BankCase& c : cases) {
    SCOPED_TRACE(std::string(1, c.bankCode) + " " + std::to_string(c.id));
    char& bank = sys().bankCodes[c.id >> 13];
    bank = c.bankCode;
    designation* found = sys().findGroup(c.id, c.code);
    EXPECT_EQ(found->id, c.group);
    EXPECT_EQ(found->kind, 'G');
    EXPECT_EQ(bank, c.bankCodeAfter);
    EXPECT_EQ(sys().findGroup(c.id, c.code), found);
  }
}

TEST_F(CallHandlingTest, PatchLookUpCreatesOnlyWhenAsked) {
  EXPECT_TRUE(sys().isPatch(0x0801));
  EXPECT_FALSE(sys().isPatch(0x0802));
  EXPECT_EQ(sys().findPatch(0x0802, 1), nullptr);
  patchedGroups* made = sys().findPatch(0x0802, 0);
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(sys().isPatch(0x0802));
  EXPECT_EQ(sys().findRadio(0x0123)->titleText(), "Engine 5");

  // Patches from the file or from findPatch() do not count here; notePatch() is what changes the
  // answer.
  EXPECT_FALSE(sys().patchesPresent());
  sys().notePatch(0x0801, 0x0045, '0');
  EXPECT_TRUE(sys().patchesPresent()) << "an announcement makes the patch list worth asking";
}

// ---- what the dispatcher sets ----

TEST_F(CallHandlingTest, ConfirmedSiteFollowsActiveCallsAndKnowsEveryBank) {
  // Set beforehand to show that this code survives as the fourth character while the other banks
  // read '0'.
  sys().bankCodes[3] = 'B';
  sys().markConfirmedSite();
  EXPECT_EQ(sys().description(), "E-GE");
  EXPECT_EQ(sys().followActiveOnly, 1);
  EXPECT_STREQ(sys().bankCodes, "000B0000");
  sys().markSingleChannelSite();
  sys().markNetworked();
  EXPECT_EQ(sys().description(), "E-GE/SCAT NetWkd");
}

}  // namespace
}  // namespace zembrix
