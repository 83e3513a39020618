#include "system/frequency_assignment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "doubles/channel_parties.h"
#include "doubles/channel_test_host.h"
#include "doubles/fake_console.h"
#include "doubles/fake_machine.h"
#include "doubles/scanner_wire_log.h"
#include "doubles/ui_screen_test.h"
#include "platform/common/settings.h"
#include "scanner/receiver_models.h"

namespace zembrix {
namespace {

using testing::makeId;
using testing::pad;

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::ChannelTestHost;
using testing::FakeConsole;
using testing::FakeMachine;
using testing::ProgramExit;
using testing::ScreenTest;
using testing::writeOf;

class ChannelRecordTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    host = std::make_unique<ChannelTestHost>(3);
  }
  void TearDown() override {
    host.reset();
    ScreenTest::TearDown();
  }

  frequencyAssignment& channel(int index) { return host->channels[static_cast<std::size_t>(index)]; }

  static std::vector<designation*> partiesOf(const frequencyAssignment& c) {
    std::vector<designation*> list;
    for (int i = 0; i < c.partyPositions(); ++i) list.push_back(c.party(i));
    return list;
  }

  FakeMachine pc;
  std::unique_ptr<ChannelTestHost> host;
  designation fire = makeId('G', 0x0045, "Fire Dispatch", 20, 12);
  designation police = makeId('G', 0x0046, "Police", 30, 13);
  designation engine = makeId('I', 0x0123, "Engine 5", 0, 11);
  designation ladder = makeId('I', 0x0124, "Ladder 2", 0, 14);
  designation unitA = makeId('I', 0x0200, "Unit A", 0, 9);
  designation unitB = makeId('I', 0x0201, "Unit B", 0, 10);
};

// ---- construction, init and clear ----

TEST_F(ChannelRecordTest, NewRecordIsEmptyAndIdle) {
  frequencyAssignment fresh;
  EXPECT_EQ(fresh.state, ChannelState::idle);
  EXPECT_EQ(fresh.callKind, ' ');
  EXPECT_EQ(fresh.callPriority, 0);
  EXPECT_FALSE(fresh.needsRedraw);
  EXPECT_FALSE(fresh.everActive);
  EXPECT_EQ(fresh.target, nullptr);
  EXPECT_EQ(fresh.partyPositions(), 0);
  EXPECT_FALSE(fresh.hasTuneCommand());
  const char zeros[frequencyAssignment::labelSize] = {};
  EXPECT_EQ(std::memcmp(fresh.label, zeros, sizeof zeros), 0);
}

struct InitCase {
  const char* text;
  const char* label;
};

TEST_F(ChannelRecordTest, InitBuildsTheLabelFromTheGivenTextOrThePlan) {
  const InitCase cases[] = {
      {"851.0125", "   851.0125"},
      {"851.0125,1,ffff,1a", "   851.0125"},
      {"851.1", "   851.1   "},
      {nullptr, "   0x005   "},
  };
  for (const InitCase& c : cases) {
    SCOPED_TRACE(c.label);
    frequencyAssignment record;
    record.init(4, 5, noSecondNumber, c.text, '8');
    EXPECT_STREQ(record.label, c.label);
    EXPECT_EQ(record.lcn, 5);
    EXPECT_EQ(record.secondNumber, noSecondNumber);
    EXPECT_EQ(record.screenRow, 10);
    EXPECT_EQ(record.screenColumn, 1);
    EXPECT_EQ(record.callPriority, idlePriority);
    EXPECT_TRUE(record.needsRedraw);
    EXPECT_TRUE(record.refreshed);
  }
}

// The receiver builds the record's command from the text after the flags, so
// flags set later change nothing, and a learned channel is never tuned.
TEST_F(ChannelRecordTest, TheReceiverBuildsTheCommandFromTheFrequencyText) {
  struct Case {
    const char* text;  // nullptr: the plan's, for a learned channel
    std::string sent;
  };
  const Case cases[] = {{"851.0125", "RF0851012500\r"}, {"851.1", "RF0851100000\r"}, {nullptr, ""}};
  testing::ReadyReceiverPort line{pc};
  TableScanner receiver(*receiverModel("AR8000"), &line.port, 9600);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "learned");
    frequencyAssignment record;
    record.init(4, 5, noSecondNumber, c.text, '8');
    record.markControlChannel();
    record.tuneCommand = receiver.buildTuneCommand(record.frequencyText());
    EXPECT_EQ(record.hasTuneCommand(), !c.sent.empty());
    EXPECT_EQ(record.tuneCommand.bytes(), c.sent);
  }
}

TEST_F(ChannelRecordTest, InitEndsTheCallButKeepsHistoryFlagsColoursAndCount) {
  channel(0).callFlags = 0x12;
  channel(0).setMaxType('G', &fire, &engine);
  channel(0).activityCount = 26;
  std::uint16_t colour = channel(0).callColour;

  channel(0).init(0, 7, 0x0003, "852.0000", '8');

  EXPECT_EQ(channel(0).state, ChannelState::idle);
  EXPECT_EQ(channel(0).callKind, ' ');
  EXPECT_EQ(channel(0).target, nullptr);
  EXPECT_EQ(channel(0).partyPositions(), 0);
  EXPECT_EQ(channel(0).secondNumber, 3);
  EXPECT_TRUE(channel(0).everActive);
  EXPECT_EQ(channel(0).callFlags, 0x12);
  EXPECT_EQ(channel(0).callColour, colour);
  EXPECT_EQ(channel(0).activityCount, 26u);
  // Its parties are free for other channels.
  channel(1).setMaxType('G', &police, &engine);
  EXPECT_EQ(channel(1).source, &engine);
}

TEST_F(ChannelRecordTest, ClearKeepsOnlyEverActive) {
  channel(1).setMaxType('I', &unitA, &unitB);
  channel(1).activityCount = 9;
  channel(1).tuneCommand = TuneCommand(TuneCommand::Form::counted, "\x0A\x85");
  channel(1).clear();

  EXPECT_TRUE(channel(1).everActive);
  EXPECT_TRUE(channel(1).needsRedraw);
  EXPECT_EQ(channel(1).state, ChannelState::idle);
  EXPECT_EQ(channel(1).callKind, ' ');
  EXPECT_EQ(channel(1).lcn, 0);
  EXPECT_EQ(channel(1).screenRow, 0);
  EXPECT_EQ(channel(1).activityCount, 0u);
  EXPECT_FALSE(channel(1).hasTuneCommand());
  EXPECT_EQ(channel(1).callPriority, 0);
  EXPECT_EQ(channel(1).label[3], '\0');
  EXPECT_EQ(channel(1).partyPositions(), 0);
}

// ---- the state timeline on the message clock ----

struct TimelineCase {
  int bitRate;
  bool delay;
  std::uint32_t lastActiveAt;
  std::uint32_t hangAt;  // 0: released at once
  std::uint32_t lastHangAt;
  std::uint32_t idleAt;
};

TEST_F(ChannelRecordTest, UnrefreshedCallGoesThroughHangTimeToIdle) {
  const TimelineCase cases[] = {
      {9600, true, 141, 142, 274, 275},
      {9600, false, 141, 0, 0, 142},
      {4800, true, 124, 125, 191, 192},
  };
  for (const TimelineCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.bitRate) + (c.delay ? " delay" : " no delay"));
    settings().setBitRate(c.bitRate);
    if (!c.delay) settings().hangTime = 0;
    frequencyAssignment& ch = channel(0);
    ch.init(0, 1, noSecondNumber, "851.0125", '8');
    ch.activityCount = 0;

    host->messages = 100;
    ch.setMaxType('G', &fire, nullptr);
    ch.refreshed = true;
    host->visitAt(108);
    EXPECT_EQ(ch.lastActivity, 108u);
    EXPECT_EQ(ch.activityCount, 1u);

    host->visitAt(c.lastActiveAt);
    EXPECT_EQ(ch.state, ChannelState::active);
    if (c.hangAt != 0) {
      host->visitAt(c.hangAt);
      EXPECT_EQ(ch.state, ChannelState::hang);
      EXPECT_EQ(ch.lastActivity, c.hangAt);
      EXPECT_EQ(ch.target, &fire);
      host->visitAt(c.lastHangAt);
      EXPECT_EQ(ch.state, ChannelState::hang);
    }
    host->visitAt(c.idleAt);
    EXPECT_EQ(ch.state, ChannelState::idle);
    EXPECT_EQ(ch.target, nullptr);
    EXPECT_EQ(ch.callPriority, idlePriority);
    EXPECT_EQ(ch.activityCount, 1u);
    settings().reset();
  }
}

TEST_F(ChannelRecordTest, RefreshInHangTimeResumesTheCallAndCountsOneMore) {
  frequencyAssignment& ch = channel(0);
  host->messages = 100;
  ch.setMaxType('G', &fire, &engine);
  ch.refreshed = true;
  host->visitAt(108);
  host->visitAt(142);
  ASSERT_EQ(ch.state, ChannelState::hang);
  ASSERT_EQ(ch.activityCount, 1u);

  ch.refreshed = true;
  host->visitAt(200);
  EXPECT_EQ(ch.state, ChannelState::active);
  EXPECT_EQ(ch.lastActivity, 200u);
  EXPECT_EQ(ch.activityCount, 2u);
  EXPECT_FALSE(ch.refreshed);
  // The active timer starts again from the refresh.
  host->visitAt(233);
  EXPECT_EQ(ch.state, ChannelState::active);
  host->visitAt(234);
  EXPECT_EQ(ch.state, ChannelState::hang);
}

TEST_F(ChannelRecordTest, VisitClearsTheMarksAndDrawsOnlyChangedRows) {
  channel(0).setMaxType('G', &fire, nullptr);
  channel(0).monitored = true;
  channel(0).refreshed = true;
  host->visitAt(10);
  EXPECT_FALSE(channel(0).monitored);
  EXPECT_FALSE(channel(0).refreshed);
  EXPECT_FALSE(channel(0).needsRedraw);
  EXPECT_EQ(textAt(6, 4, 8), "851.0125");

  mark(6, 20, '#');
  host->visitAt(11);
  EXPECT_EQ(screen().cell(6, 20).character, '#');
}

// ---- one ID on one channel ----

TEST_F(ChannelRecordTest, CallerHeardOnAnotherChannelLeavesTheFirst) {
  channel(0).setMaxType('G', &fire, &engine);
  channel(1).setMaxType('G', &police, &engine);

  EXPECT_EQ(channel(0).state, ChannelState::active);
  EXPECT_EQ(channel(0).target, &fire);
  EXPECT_EQ(channel(0).source, nullptr);
  EXPECT_EQ(channel(0).radioCount, 0);
  EXPECT_EQ(channel(0).groupCount, 1);
  EXPECT_THAT(partiesOf(channel(0)), ElementsAre(&fire, nullptr));
  EXPECT_EQ(channel(0).sourceColour, settings().normalColour);
  EXPECT_EQ(channel(1).source, &engine);
}

TEST_F(ChannelRecordTest, GroupHeardOnAnotherChannelEndsTheFirstCall) {
  channel(0).setMaxType('G', &fire, &engine);
  channel(2).setMaxType('G', &fire, &ladder);

  EXPECT_EQ(channel(0).state, ChannelState::idle);
  EXPECT_EQ(channel(0).target, nullptr);
  EXPECT_EQ(channel(0).source, nullptr);
  EXPECT_EQ(channel(0).callKind, ' ');
  EXPECT_EQ(channel(0).callPriority, idlePriority);
  EXPECT_EQ(channel(2).target, &fire);
  EXPECT_EQ(fire.hits, 2u);
  // The released channel's caller is free again.
  channel(1).setMaxType('G', &police, &engine);
  EXPECT_EQ(channel(1).source, &engine);
}

TEST_F(ChannelRecordTest, CallerOfAnIndividualCallAloneElsewhereLeavesTheCallee) {
  host->seekNewOn = true;
  settings().newRadioPriority = 60;
  unitA.priority = 70;
  channel(0).setMaxType('I', &unitA, &unitB);
  ASSERT_EQ(channel(0).callPriority, 60);  // unitB's effective priority

  channel(1).setMaxType('I', &unitB, nullptr);

  EXPECT_EQ(channel(0).state, ChannelState::active);
  EXPECT_EQ(channel(0).target, &unitA);
  EXPECT_EQ(channel(0).source, nullptr);
  EXPECT_EQ(channel(0).radioCount, 1);
  EXPECT_THAT(partiesOf(channel(0)), ElementsAre(&unitA, nullptr));
  // Chosen again from the remaining party alone.
  EXPECT_EQ(channel(0).callPriority, 70);
  EXPECT_EQ(channel(1).target, &unitB);
}

TEST_F(ChannelRecordTest, CalleeLeavingMakesTheCallerTheTarget) {
  channel(0).setMaxType('I', &unitA, &unitB);
  channel(1).setMaxType('I', &unitA, nullptr);
  EXPECT_EQ(channel(0).target, &unitB);
  EXPECT_EQ(channel(0).source, nullptr);
  EXPECT_THAT(partiesOf(channel(0)), ElementsAre(&unitB, nullptr));
}

TEST_F(ChannelRecordTest, MembersOfAFleetMappedGroupMayBeOnTwoChannels) {
  designation fleetGroup = makeId('G', 0x0040, "Fleet", 0, 7);
  fleetGroup.bankCode = 'A';
  channel(0).setMaxType('I', &engine, nullptr);
  channel(1).setMaxType('G', &fleetGroup, &engine);
  EXPECT_EQ(channel(0).target, &engine);
  EXPECT_EQ(channel(1).source, &engine);

  // An ordinary group takes its caller off the other channel.
  channel(2).setMaxType('G', &fire, &engine);
  EXPECT_EQ(channel(0).state, ChannelState::idle);
}

TEST_F(ChannelRecordTest, RemovePartyOfAnIdOnNoChannel) {
  channel(0).setMaxType('G', &fire, &engine);
  EXPECT_FALSE(channel(0).removeParty(&ladder));
  EXPECT_FALSE(channel(1).removeParty(&engine));
  EXPECT_FALSE(dissociate(host->channelTable(), &police));
  EXPECT_TRUE(dissociate(host->channelTable(), &engine));
  EXPECT_FALSE(dissociate(host->channelTable(), &engine));
}

struct BrokenCount {
  bool radio;
  const char* message;
};

TEST_F(ChannelRecordTest, PartyFoundWithoutACountIsFatal) {
  const BrokenCount cases[] = {{true, "removed individ but no count"}, {false, "removed group but no count"}};
  for (const BrokenCount& c : cases) {
    SCOPED_TRACE(c.message);
    channel(0).init(0, 1, noSecondNumber, "851.0125", '8');
    channel(0).setMaxType('G', &fire, &engine);
    (c.radio ? channel(0).radioCount : channel(0).groupCount) = 0;
    FakeConsole console;
    EXPECT_THROW(channel(0).removeParty(c.radio ? &engine : &fire), ProgramExit);
    EXPECT_EQ(console.output(), std::string("\r\n") + c.message + "!\r\nhit return...\r\n");
  }
}

// ---- setMaxType on a channel that already has a call ----

TEST_F(ChannelRecordTest, SameGroupCallContinuesAndTakesANewCaller) {
  channel(0).setMaxType('G', &fire, &engine);
  channel(0).setMaxType('G', &fire, nullptr);
  EXPECT_EQ(channel(0).source, &engine);
  EXPECT_EQ(fire.hits, 1u);

  channel(0).setMaxType('G', &fire, &ladder);
  EXPECT_EQ(channel(0).state, ChannelState::active);
  EXPECT_EQ(channel(0).target, &fire);
  EXPECT_EQ(channel(0).source, &ladder);
  EXPECT_EQ(channel(0).radioCount, 1);
  EXPECT_THAT(partiesOf(channel(0)), ElementsAre(&fire, &ladder));
  EXPECT_EQ(fire.hits, 1u);
  EXPECT_EQ(channel(0).sourceColour, ladder.colour);
}

TEST_F(ChannelRecordTest, OtherGroupOnTheChannelStartsANewCall) {
  channel(0).setMaxType('G', &fire, &engine);
  ASSERT_EQ(channel(0).callPriority, 20);
  channel(0).setMaxType('G', &police, nullptr);
  EXPECT_EQ(channel(0).target, &police);
  EXPECT_EQ(channel(0).source, nullptr);
  EXPECT_EQ(channel(0).radioCount, 0);
  EXPECT_EQ(channel(0).groupCount, 1);
  EXPECT_EQ(channel(0).callPriority, 30);
  EXPECT_EQ(police.hits, 1u);
}

TEST_F(ChannelRecordTest, IndividualCallWithThePairReversedContinues) {
  channel(0).setMaxType('I', &unitB, &unitA);
  channel(0).setMaxType('I', &unitA, &unitB);

  EXPECT_EQ(channel(0).state, ChannelState::active);
  EXPECT_EQ(channel(0).callKind, 'I');
  EXPECT_EQ(channel(0).target, &unitA);
  EXPECT_EQ(channel(0).source, &unitB);
  EXPECT_EQ(channel(0).radioCount, 2);
  EXPECT_THAT(partiesOf(channel(0)), ElementsAre(&unitA, &unitB));
  EXPECT_EQ(unitA.hits, 1u);
}

TEST_F(ChannelRecordTest, IndividualCallWithAThirdRadioReplacesTheCall) {
  channel(0).setMaxType('I', &unitA, &unitB);
  channel(0).setMaxType('I', &engine, &unitA);
  EXPECT_EQ(channel(0).target, &engine);
  EXPECT_EQ(channel(0).source, &unitA);
  EXPECT_EQ(channel(0).radioCount, 2);
  EXPECT_EQ(engine.hits, 1u);
  EXPECT_EQ(unitA.hits, 2u);
}

TEST_F(ChannelRecordTest, RadioCallingItselfTakesOnePosition) {
  channel(0).setMaxType('I', &unitA, &unitA);
  EXPECT_EQ(channel(0).state, ChannelState::active);
  EXPECT_EQ(channel(0).target, &unitA);
  EXPECT_EQ(channel(0).source, nullptr);
  EXPECT_EQ(channel(0).radioCount, 1);
  EXPECT_EQ(unitA.hits, 1u);
}

TEST_F(ChannelRecordTest, IdleKindIsFatal) {
  FakeConsole console;
  EXPECT_THROW(channel(0).setMaxType(' ', &fire, nullptr), ProgramExit);
  EXPECT_EQ(console.output(), "\r\nbad switch, setmaxtype to idle!\r\nhit return...\r\n");
}

// ---- priority and colours ----

struct EffectiveCase {
  char kind;
  std::uint8_t priority;
  bool seekNew;
  int newRadio;
  int newGroup;
  std::uint8_t threshold;
  std::uint8_t expected;
};

TEST_F(ChannelRecordTest, EffectivePriorityOfIdsWithoutTheirOwn) {
  const EffectiveCase cases[] = {
      {'I', 30, true, 51, 0, 50, 30}, {'I', 0, false, 51, 0, 50, 99}, {'I', 0, true, 51, 0, 50, 51},
      {'I', 0, true, 70, 0, 50, 70},  {'G', 0, false, 51, 0, 50, 50}, {'G', 0, false, 51, 0, 30, 30},
      {'G', 0, true, 51, 0, 30, 0},   {'G', 0, true, 51, 12, 30, 12}, {'P', 0, false, 51, 5, 40, 40},
      {'P', 7, false, 51, 5, 40, 7},
  };
  for (const EffectiveCase& c : cases) {
    SCOPED_TRACE(std::string(1, c.kind) + " priority " + std::to_string(c.priority));
    host->seekNewOn = c.seekNew;
    host->threshold = c.threshold;
    settings().newRadioPriority = c.newRadio;
    settings().newGroupPriority = c.newGroup;
    designation d = makeId(c.kind, 1, "x", c.priority);
    EXPECT_EQ(effectivePriority(d), c.expected);
  }
}

struct FlagCase {
  std::uint16_t flags;
  bool trackDigital;
  bool emergencyProcessing;
  std::uint8_t priority;
  std::uint16_t callColour;
};

TEST_F(ChannelRecordTest, CallFlagsSetPriorityAndCallColour) {
  // fire: priority 20, colour 12; the caller adds nothing better.
  const FlagCase cases[] = {
      {0x00, false, true, 20, 12},    {0xFFFF, false, true, 20, 12}, {0x02, false, true, 0, 0x3C},
      {0x02, false, false, 20, 12},   {0x04, true, true, 0, 0x3C},   {0x03, false, true, 20, 12},
      {0x12, false, true, 100, 2},    {0x12, true, true, 0, 0x3C},   {0x12, true, false, 20, 12},
      {0x08, false, true, 100, 2},    {0x08, true, true, 20, 12},    {0x10, false, true, 100, 2},
      {0x10, true, true, 20, 12},     {0x20, false, true, 20, 12},   {0x30, false, true, 100, 2},
      {0x30, true, true, 20, 12},     {0x40, false, true, 100, 2},
  };
  for (const FlagCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.flags) + (c.trackDigital ? " TRACKDIGITAL" : "") +
                 (c.emergencyProcessing ? "" : " NOEMERGENCY"));
    settings().trackDigital = c.trackDigital;
    settings().emergencyProcessing = c.emergencyProcessing;
    channel(0).init(0, 1, noSecondNumber, "851.0125", '8');
    channel(0).callFlags = c.flags;
    channel(0).setMaxType('G', &fire, &engine);
    EXPECT_EQ(channel(0).callPriority, c.priority);
    EXPECT_EQ(channel(0).callColour, c.callColour);
    EXPECT_EQ(channel(0).targetColour, 12);
    EXPECT_EQ(channel(0).sourceColour, 11);
  }
}

TEST_F(ChannelRecordTest, RadioTargetKeepsItsOwnColourForTheCallType) {
  channel(0).callFlags = 0x10;
  channel(0).setMaxType('I', &unitA, &unitB);
  EXPECT_EQ(channel(0).callPriority, neverFollowedPriority);
  EXPECT_EQ(channel(0).callColour, unitA.colour);
}

// ---- the drawn row ----

class ChannelRowTest : public ChannelRecordTest {
 protected:
  static constexpr int row = 6;
  void SetUp() override {
    ChannelRecordTest::SetUp();
    mark(row, 12, '*', 5);  // the receiver's marker must survive every drawing
  }
  void TearDown() override {
    EXPECT_EQ(screen().cell(row, 12), (ScreenCell{'*', 5}));
    ChannelRecordTest::TearDown();
  }
  static std::string rowText() { return screen().rowText(row); }
  const std::uint8_t quiet = 2, normal = 7, active = 10;
};

TEST_F(ChannelRowTest, IdleRowShowsFlagsAndFrequency) {
  for (int column = 13; column <= 80; ++column) mark(row, column, 'x');
  channel(0).draw();
  EXPECT_EQ(rowText(), std::string("   851.0125*") + std::string(68, ' '));
  EXPECT_THAT(columnsNotIn(row, 1, 11, quiet), IsEmpty());
  EXPECT_FALSE(channel(0).needsRedraw);

  // A channel that has carried a call shows its flags in the normal colour.
  channel(0).setMaxType('G', &fire, nullptr);
  channel(0).release();
  channel(0).draw();
  EXPECT_EQ(textAt(row, 1, 11), "  v851.0125");
  EXPECT_THAT(columnsNotIn(row, 1, 3, normal), IsEmpty());
  EXPECT_THAT(columnsNotIn(row, 4, 8, quiet), IsEmpty());
  EXPECT_EQ(textAt(row, 13, 68), std::string(68, ' '));
}

TEST_F(ChannelRowTest, ControlChannelRowIsDrawnInColourEight) {
  channel(0).setMaxType('G', &fire, &engine);
  channel(0).markControlChannel();
  channel(0).draw();
  EXPECT_EQ(rowText(), std::string(" dv851.0125*") + std::string(68, ' '));
  EXPECT_THAT(columnsNotIn(row, 1, 11, 8), IsEmpty());
}

TEST_F(ChannelRowTest, ActiveGroupCallInItsColours) {
  channel(0).setMaxType('G', &fire, &engine);
  channel(0).draw();
  std::string expected = std::string("  v851.0125*20 ") + pad("Fire Dispatch", 25) + " #0045 " + "G " + " 0123 " +
                         pad("Engine 5", 25);
  EXPECT_EQ(rowText(), expected);
  EXPECT_THAT(columnsNotIn(row, 1, 3, normal), IsEmpty());
  EXPECT_THAT(columnsNotIn(row, 4, 8, active), IsEmpty());
  EXPECT_THAT(columnsNotIn(row, 13, 3, active), IsEmpty());
  EXPECT_THAT(columnsNotIn(row, 16, 32, fire.colour), IsEmpty());
  EXPECT_THAT(columnsNotIn(row, 48, 2, fire.colour), IsEmpty());
  EXPECT_THAT(columnsNotIn(row, 50, 31, engine.colour), IsEmpty());
}

TEST_F(ChannelRowTest, HangTimeRowIsQuietAfterTheFlags) {
  channel(0).setMaxType('G', &fire, &engine);
  channel(0).state = ChannelState::hang;
  channel(0).draw();
  EXPECT_EQ(textAt(row, 13, 3), "20 ");
  EXPECT_EQ(textAt(row, 16, 13), "Fire Dispatch");
  EXPECT_THAT(columnsNotIn(row, 1, 3, normal), IsEmpty());
  EXPECT_THAT(columnsNotIn(row, 4, 8, quiet), IsEmpty());
  EXPECT_THAT(columnsNotIn(row, 13, 68, quiet), IsEmpty());
}

TEST_F(ChannelRowTest, DecimalIdsNoCallerAndPriorityAbove99) {
  useDec();
  channel(0).callFlags = 0x12;  // not followed without TRACKDIGITAL: priority 100
  channel(0).setMaxType('G', &fire, nullptr);
  channel(0).draw();
  std::string expected =
      std::string("  v851.0125*99 ") + pad("Fire Dispatch", 25) + "    69 " + "Ed" + "----- " + std::string(25, ' ');
  EXPECT_EQ(rowText(), expected);
  EXPECT_THAT(columnsNotIn(row, 48, 2, 2), IsEmpty());
  EXPECT_THAT(columnsNotIn(row, 50, 31, normal), IsEmpty());

  channel(0).setMaxType('G', &fire, &engine);
  channel(0).draw();
  EXPECT_EQ(textAt(row, 50, 31), "  291 " + pad("Engine 5", 25));
}

TEST_F(ChannelRowTest, LongIdTextNarrowsTheTitle) {
  designation patch = makeId('P', 0x0101, "Fire and Police Patch Net", 0, 6);
  channel(0).setMaxType('G', &patch, nullptr);
  channel(0).draw();
  EXPECT_EQ(textAt(row, 16, 32), "Fire and Police Pat Patch=#0101 ");
  EXPECT_EQ(textAt(row, 48, 2), "G ");
}

// The AFS text is a column wider than Hex and Dec: the title gives the column
// up, so the call type and the caller stay where they are.
TEST_F(ChannelRowTest, AfsGroupTakesAColumnFromTheTitleAndTheCallerStaysDecimal) {
  dispositionTable().setDisposition('f', 'w');
  designation group = makeId('G', 586, "Twenty-five characters ok", 0, 6);
  channel(0).setMaxType('G', &group, &engine);
  channel(0).draw();
  EXPECT_EQ(textAt(row, 16, 32), "Twenty-five characters o 04-092 ");
  EXPECT_EQ(textAt(row, 48, 2), "G ");
  EXPECT_EQ(textAt(row, 50, 31), "  291 " + pad("Engine 5", 25));
}

struct IndividualCase {
  std::uint16_t flags;
  const char* callType;
  std::uint16_t usage;
};

TEST_F(ChannelRowTest, IndividualCallTypeAndUsageBits) {
  const IndividualCase cases[] = {{0x00, "I ", 0x00}, {0x10, "Id", 0x04}, {0x18, "id", 0x08}, {0x30, "Fd", 0x20}};
  for (const IndividualCase& c : cases) {
    SCOPED_TRACE(c.callType);
    unitA.usage = unitB.usage = 0;
    channel(0).init(0, 1, noSecondNumber, "851.0125", '8');
    channel(0).callFlags = c.flags;
    channel(0).setMaxType('I', &unitA, &unitB);
    channel(0).draw();
    EXPECT_EQ(textAt(row, 16, 32), pad("Unit A", 25) + " #0200 ");
    EXPECT_EQ(textAt(row, 48, 2), c.callType);
    EXPECT_EQ(textAt(row, 50, 31), " 0201 " + pad("Unit B", 25));
    EXPECT_EQ(unitA.usage, c.usage);
    EXPECT_EQ(unitB.usage, c.usage);
  }
}

TEST_F(ChannelRowTest, EmergencyCallTypeBlinksInItsOwnColour) {
  settings().trackDigital = true;
  channel(0).callFlags = 0x12;
  channel(0).setMaxType('G', &fire, &engine);
  channel(0).draw();
  EXPECT_EQ(textAt(row, 13, 3), "00 ");
  EXPECT_EQ(textAt(row, 48, 2), "Ed");
  EXPECT_THAT(columnsNotIn(row, 48, 2, 28), IsEmpty());
  EXPECT_EQ(fire.usage, 0x05);
  EXPECT_EQ(engine.usage, 0x05);
}

// ---- alert tones ----

struct ToneCase {
  const char* name;
  std::uint8_t targetColour;
  std::uint8_t callerColour;
  std::uint16_t flags;
  std::uint8_t divisorLow;
  std::uint8_t divisorHigh;
  std::uint32_t length;
  bool trackDigital = false;
};

TEST_F(ChannelRecordTest, AlertToneChosenByTheColourBits) {
  const ToneCase cases[] = {
      {"emergency", 12, 11, 0x02, 0x1B, 0x03, 33},      // 1500 Hz for half a second
      {"emergency first", 0x2C, 0x2B, 0x02, 0x1B, 0x03, 33},
      // A plain call shows its type in the target's colour, alert bit and all.
      {"target on a plain call", 0x2C, 0x2B, 0x00, 0x1B, 0x03, 33},
      {"target", 0x2C, 0x2B, 0x10, 0x2A, 0x01, 11},     // 4000 Hz
      {"caller", 12, 0x2B, 0x00, 0xC4, 0x07, 11},       // 600 Hz
      {"digital emergency", 12, 11, 0x12, 0x1B, 0x03, 33, true},
  };
  for (const ToneCase& c : cases) {
    SCOPED_TRACE(c.name);
    settings().trackDigital = c.trackDigital;
    pc.bus.accesses.clear();
    host->toneStartTime = host->toneStartCount = host->toneLength = 0;
    host->messages = 5000;
    host->clock = 1700000100;
    fire.colour = c.targetColour;
    engine.colour = c.callerColour;
    channel(0).init(0, 1, noSecondNumber, "851.0125", '8');
    channel(0).callFlags = c.flags;
    channel(0).setMaxType('G', &fire, &engine);
    channel(0).draw();
    EXPECT_THAT(pc.bus.writes(), ElementsAre(writeOf(0x43, 0xB6), writeOf(0x42, c.divisorLow),
                                             writeOf(0x42, c.divisorHigh), writeOf(0x61, 0x03)));
    EXPECT_EQ(host->toneLength, c.length);
    EXPECT_EQ(host->toneStartCount, 5000u);
    EXPECT_EQ(host->toneStartTime, 1700000100u);
  }
}

TEST_F(ChannelRecordTest, NoAlertToneWhenNotDue) {
  fire.colour = 0x2C;
  channel(0).setMaxType('G', &fire, nullptr);
  host->messages = 10;

  host->toneStartTime = 99;  // a tone started less than five seconds ago
  channel(0).draw();
  host->toneStartTime = 0;
  host->toneStartCount = 7;  // a tone still sounding
  channel(0).draw();
  host->toneStartCount = 0;
  channel(0).state = ChannelState::hang;
  channel(0).draw();
  channel(1).setMaxType('G', &police, &engine);  // no alert bits
  channel(1).draw();

  EXPECT_THAT(pc.bus.writes(), IsEmpty());
  EXPECT_EQ(host->toneLength, 0u);
}

// ---- control channel ----

TEST_F(ChannelRecordTest, ControlChannelEndsTheCallAndKeepsItsMarkForLaterCalls) {
  channel(0).setMaxType('G', &fire, &engine);
  channel(0).monitored = true;
  channel(0).refreshed = false;
  channel(0).markControlChannel();
  EXPECT_EQ(channel(0).state, ChannelState::control);
  EXPECT_EQ(channel(0).target, nullptr);
  EXPECT_FALSE(channel(0).monitored);
  EXPECT_TRUE(channel(0).refreshed);
  EXPECT_TRUE(channel(0).needsRedraw);
  EXPECT_STREQ(channel(0).label, " dv851.0125");

  channel(0).refreshed = false;
  channel(0).needsRedraw = false;
  channel(0).markControlChannel();
  EXPECT_TRUE(channel(0).refreshed);
  EXPECT_FALSE(channel(0).needsRedraw);

  // Its group is free for another channel, and a call may come back here.
  channel(1).setMaxType('G', &fire, nullptr);
  EXPECT_EQ(channel(1).target, &fire);
  channel(0).setMaxType('G', &police, nullptr);
  EXPECT_EQ(channel(0).state, ChannelState::active);
  EXPECT_STREQ(channel(0).label, " dv851.0125");
  channel(0).markControlChannel();
  channel(0).release();
  EXPECT_EQ(channel(0).state, ChannelState::idle);
}

// ---- moving records down the table ----

TEST_F(ChannelRecordTest, MovedRecordKeepsItsCall) {
  channel(0).setMaxType('G', &fire, &engine);
  channel(1) = std::move(channel(0));
  ++channel(1).screenRow;
  channel(0).clear();

  EXPECT_EQ(channel(1).target, &fire);
  EXPECT_THAT(partiesOf(channel(1)), ElementsAre(&fire, &engine));
  EXPECT_EQ(channel(0).partyPositions(), 0);
  channel(2).setMaxType('G', &police, &engine);
  EXPECT_EQ(channel(1).source, nullptr);
  EXPECT_EQ(channel(1).target, &fire);
}

}  // namespace
}  // namespace zembrix
