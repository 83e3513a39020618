#include "decode/dispatcher.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "decode/dispatch_words.h"
#include "doubles/ids_test_files.h"
#include "doubles/recording_system.h"
#include "doubles/ui_screen_test.h"
#include "platform/common/settings.h"
#include "platform/pc/text_screen.h"

namespace zembrix {
namespace {

using testing::callerCall;
using testing::Sent;
using testing::SystemJournal;
using testing::RecordingSystem;
using Lines = std::vector<std::string>;

std::vector<Sent> concat(std::initializer_list<std::vector<Sent>> parts) {
  std::vector<Sent> all;
  for (const std::vector<Sent>& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::vector<Sent> repeated(std::uint32_t word, int times) { return std::vector<Sent>(times, Sent{word}); }

// --- every message kind, on the placeholder ---------------------------------

struct KindCase {
  std::string name;
  std::vector<Sent> sent;
  std::set<std::uint16_t> patches;
  Lines expected;
};

void PrintTo(const KindCase& c, std::ostream* out) { *out << c.name; }

class DispatchKindTest : public testing::ScreenTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(DispatchKindTest, CallsTheSystemWithTheFields) {
  SystemJournal journal;
  auto placeholder = std::make_unique<RecordingSystem>(journal, "");
  placeholder->patches = GetParam().patches;
  Dispatcher dispatcher(std::move(placeholder), nullptr);
  journal.lines.clear();
  for (const Sent& sent : GetParam().sent) dispatcher.dispatch(testing::messageOf(sent));
  EXPECT_EQ(journal.lines, GetParam().expected);
}

using namespace testing;  // the word builders

const std::vector<Sent> firstHalf = {callerCall(2, 100, 1234)[0]};
const std::vector<Sent> secondHalf = {callerCall(2, 100, 1234)[1]};
const std::string plainCall = "groupCall(2, 100, 1234, 0x0)";

INSTANTIATE_TEST_SUITE_P(
    Kinds, DispatchKindTest,
    ::testing::Values(
        KindCase{"CallerCall", callerCall(2, 100, 1234), {}, {plainCall}},
        KindCase{"DigitalEmergencyCallerCall", callerCall(5, 2047, 0x3FFF, true, true), {}, {"groupCall(5, 2047, 16383, 0x12)"}},
        KindCase{"CallerCallToAPatch", callerCall(4, 400, 77), {400}, {"groupCall(4, 400, 77, 0x3)"}},
        KindCase{"EmergencyCallerCallToAPatch", callerCall(4, 400, 77, false, true), {400}, {"groupCall(4, 400, 77, 0x4)"}},
        KindCase{"CallerCallToAGroupNotInAPatch", callerCall(4, 100, 77, true), {400}, {"groupCall(4, 100, 77, 0x10)"}},
        KindCase{"BadMessageBetweenHalves", concat({firstHalf, {badMessage()}, secondHalf}), {}, {}},
        KindCase{"HalvesOfOtherChannels", concat({firstHalf, {callerCall(3, 100, 1234)[1]}}), {}, {}},
        KindCase{"HalvesOfOtherGroups", concat({firstHalf, {callerCall(2, 101, 1234)[1]}}), {}, {}},
        KindCase{"UnmatchedSecondHalfIsDroppedWithTheFirst",
                 concat({firstHalf, {callerCall(3, 100, 1234)[1]}, secondHalf}), {}, {}},
        KindCase{"HalfOfAnotherCallTypeStartsAPair",
                 concat({firstHalf, callerCall(3, 200, 0x155, true)}), {}, {"groupCall(3, 200, 341, 0x10)"}},
        KindCase{"HalfOfAnEmergencyCallOnTheSameChannelAndGroupStartsAPair",
                 concat({firstHalf, callerCall(2, 100, 77, false, true)}), {}, {"groupCall(2, 100, 77, 0x2)"}},
        KindCase{"IdleBetweenHalves", concat({firstHalf, {{idleMessage}}, secondHalf}), {}, {}},
        KindCase{"PatchBetweenHalvesKeepsThePair", concat({firstHalf, {{patchMessage(400, 100)}}, secondHalf}), {},
                 {"notePatch(400, 400) '0'", "notePatch(400, 100) '0'", plainCall}},
        KindCase{"AssignmentBetweenHalvesDropsThePair",
                 concat({firstHalf, {{groupAssignment(3, 201)}}, secondHalf}), {}, {"groupCallUpdate(3, 201, 0x0)"}},
        KindCase{"AffiliationBetweenHalvesDropsThePair",
                 concat({firstHalf, {{affiliationMessage(4321, 201)}}, secondHalf}), {},
                 {"noteAffiliation(4321, 201)"}},
        KindCase{"SiteMessageBetweenHalvesDropsThePair", concat({firstHalf, {{siteMessage(5, 1)}}, secondHalf}), {},
                 {}},
        KindCase{"OtherMessageBetweenHalvesDropsThePair", concat({firstHalf, {{otherMessage}}, secondHalf}), {}, {}},
        KindCase{"Patch", {{patchMessage(400, 201)}}, {}, {"notePatch(400, 400) '0'", "notePatch(400, 201) '0'"}},
        KindCase{"IndividualCall", {{individualCallHalf(3, 1234)}, {individualCallHalf(3, 4321)}}, {},
                 {"individualCall(3, 4321, 1234, 0, 0, 0)"}},
        KindCase{"IndividualCallOfRadiosZero", {{individualCallHalf(3, 0)}, {individualCallHalf(3, 0)}}, {},
                 {"individualCall(3, 16384, 16384, 0, 0, 0)"}},
        KindCase{"IndividualHalvesOfOtherChannelsThenANewPair",
                 {{individualCallHalf(3, 1)}, {individualCallHalf(4, 2)}, {individualCallHalf(4, 3)},
                  {individualCallHalf(4, 4)}},
                 {},
                 {"individualCall(4, 4, 3, 0, 0, 0)"}},
        KindCase{"IndividualCallOnChannel28", {{individualCallHalf(28, 1)}, {individualCallHalf(28, 2)}}, {}, {}},
        KindCase{"IndividualCallOnChannel27", {{individualCallHalf(27, 1)}, {individualCallHalf(27, 2)}}, {},
                 {"individualCall(27, 2, 1, 0, 0, 0)"}},
        KindCase{"BadMessageBetweenIndividualHalves",
                 {{individualCallHalf(3, 1)}, badMessage(), {individualCallHalf(3, 2)}}, {}, {}},
        KindCase{"CallerHalfThenIndividualPair",
                 concat({firstHalf, {{individualCallHalf(3, 1)}, {individualCallHalf(3, 2)}}}), {},
                 {"individualCall(3, 2, 1, 0, 0, 0)"}},
        KindCase{"IndividualHalfThenCallerPair", concat({{{individualCallHalf(3, 1)}}, callerCall(2, 100, 1234)}), {},
                 {plainCall}},
        KindCase{"GroupAssignment", {{groupAssignment(3, 201)}}, {}, {"groupCallUpdate(3, 201, 0x0)"}},
        KindCase{"EmergencyDigitalGroupAssignment", {{groupAssignment(3, 201, true, true)}}, {},
                 {"groupCallUpdate(3, 201, 0x12)"}},
        KindCase{"GroupAssignmentOfAPatch", {{groupAssignment(5, 400)}, {groupAssignment(5, 400, true)}}, {400},
                 {"groupCallUpdate(5, 400, 0x3)", "groupCallUpdate(5, 400, 0x4)"}},
        KindCase{"GroupAssignmentOnChannels27And28", {{groupAssignment(28, 201)}, {groupAssignment(27, 201)}}, {},
                 {"groupCallUpdate(27, 201, 0x0)"}},
        KindCase{"IndividualAssignmentOfRadioZero",
                 {{individualAssignment(6, 0, false)}, {individualAssignment(6, 0, true)}}, {},
                 {"individualCallUpdate(6, 16384, 0, 1, 0)", "individualCallUpdate(6, 0, 0, 0, 0)"}},
        KindCase{"DigitalIndividualAssignment", {{individualAssignment(6, 77, true, true)}}, {},
                 {"individualCallUpdate(6, 77, 1, 0, 0)"}},
        KindCase{"IndividualAssignmentOnChannel28", {{individualAssignment(28, 77, true)}}, {}, {}},
        KindCase{"Affiliation", {{affiliationMessage(4321, 201)}}, {}, {"noteAffiliation(4321, 201)"}},
        // The placeholder is no site: a site's control channel is not its to learn.
        KindCase{"SiteMessagesLeaveThePlaceholderAlone",
                 {{siteMessage(5, 1)}, {singleChannelSiteMessage(5, 1)}}, {}, {}},
        KindCase{"NetworkedSiteMessage", {{networkedSiteMessage(5)}}, {}, {"markNetworked()"}},
        KindCase{"CallsAfterAnotherSitesMessageGoNowhereUntilTheSiteIsDecided",
                 concat({{{singleChannelSiteMessage(5, 1)}}, callerCall(2, 100, 1234)}), {}, {}},
        KindCase{"IdleAndOtherMessagesDoNothing", {{idleMessage}, {otherMessage}}, {}, {}}),
    [](const ::testing::TestParamInfo<KindCase>& info) { return info.param.name; });

// --- counting, the periodic update and the spinner ------------------------------

class DispatcherTest : public testing::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    dispatcher = std::make_unique<Dispatcher>(std::make_unique<RecordingSystem>(journal, "placeholder"),
                                              [this](std::uint16_t site, bool) -> std::unique_ptr<DispatchedSystem> {
                                                sitesMade.push_back(site);
                                                if (failToMake) return nullptr;
                                                return std::make_unique<RecordingSystem>(
                                                    journal, "site " + std::to_string(site));
                                              });
    journal.lines.clear();
  }
  void TearDown() override {
    dispatcher.reset();
    ScreenTest::TearDown();
  }

  void send(const std::vector<Sent>& sent) {
    for (const Sent& s : sent) dispatcher->dispatch(messageOf(s));
  }
  void send(std::uint32_t word, int times = 1) { send(repeated(word, times)); }

  SystemJournal journal;
  std::vector<std::uint16_t> sitesMade;
  bool failToMake = false;
  std::unique_ptr<Dispatcher> dispatcher;
};

TEST_F(DispatcherTest, CountsMessagesAndUpdatesTheSystemEveryEighthGoodOne) {
  send(concat({repeated(idleMessage, 7), {badMessage(), badMessage(), badMessage()}}));
  EXPECT_TRUE(journal.lines.empty());
  send(groupAssignment(3, 201));
  EXPECT_EQ(journal.lines, (Lines{"placeholder: periodicUpdate()", "placeholder: groupCallUpdate(3, 201, 0x0)"}));
  send(idleMessage, 7);
  EXPECT_EQ(journal.linesWith("periodicUpdate").size(), 1u);
  send(idleMessage);
  EXPECT_EQ(journal.linesWith("periodicUpdate").size(), 2u);
  EXPECT_EQ(dispatcher->messageCount(), 16u);
  EXPECT_EQ(dispatcher->badMessages(), 3u);
}

TEST_F(DispatcherTest, WithoutASystemMessagesAreCountedAndGoNowhere) {
  Dispatcher bare(nullptr, nullptr);
  const std::vector<Sent> everyKind =
      concat({callerCall(2, 100, 1234), {{individualCallHalf(3, 1)}, {individualCallHalf(3, 2)}},
              {{groupAssignment(3, 201)}, {individualAssignment(6, 0, false)}, {affiliationMessage(4321, 201)},
               {patchMessage(400, 201)}, {siteMessage(5, 1)}, {singleChannelSiteMessage(6, 1)},
               {networkedSiteMessage(5)}, badMessage()}});
  for (const Sent& s : everyKind) bare.dispatch(messageOf(s));
  EXPECT_EQ(bare.system(), nullptr);
  EXPECT_EQ(bare.messageCount(), everyKind.size() - 1);
  EXPECT_EQ(bare.badMessages(), 1u);
}

TEST_F(DispatcherTest, SpinnerTurnsEveryTenMessagesBadOnesIncluded) {
  settings().frameIndicator = true;
  settings().normalColour = 3;
  mark(1, 51, 'x');
  std::string shown;  // column 51 after each message
  for (int message = 1; message <= 40; ++message) {
    dispatcher->dispatch(messageOf(message % 3 == 0 ? badMessage() : Sent{idleMessage}));
    shown += textAt(1, 51, 1);
  }
  EXPECT_EQ(shown, std::string(9, 'x') + std::string(10, '/') + std::string(10, '|') + std::string(10, '\\') + "-");
  EXPECT_TRUE(columnsNotIn(1, 51, 1, 3).empty());
  EXPECT_EQ(textAt(1, 50, 1) + textAt(1, 52, 1), "  ");
}

TEST_F(DispatcherTest, SpinnerCountsOnlyWhileTheIndicatorIsOn) {
  mark(1, 51, 'x');
  send(idleMessage, 35);
  EXPECT_EQ(textAt(1, 51, 1), "x");
  settings().frameIndicator = true;
  send(idleMessage, 9);
  EXPECT_EQ(textAt(1, 51, 1), "x");
  send(idleMessage);
  EXPECT_EQ(textAt(1, 51, 1), "/");
}

// --- site acquisition -------------------------------------------------------

TEST_F(DispatcherTest, ThirdSightingInARowOfANewSiteReplacesThePlaceholder) {
  send(siteMessage(5, 1), 2);
  send(siteMessage(6, 2), 3);
  EXPECT_EQ(sitesMade, (std::vector<std::uint16_t>{6}));
  EXPECT_EQ(journal.lines,
            (Lines{"placeholder: disableSave()", "placeholder: destroyed, not saved", "site 6: created",
                   "site 6: markConfirmedSite()", "site 6: noteControlChannel(2)", "site 6: noteControlChannel(2)",
                   "site 6: noteControlChannel(2)"}));
  EXPECT_EQ(dispatcher->currentSiteId(), 6);
}

TEST_F(DispatcherTest, SiteZeroIsConfirmedLikeAnyOther) {
  send(siteMessage(0, 1), 2);
  EXPECT_TRUE(sitesMade.empty());
  send(siteMessage(0, 1));
  EXPECT_EQ(sitesMade, (std::vector<std::uint16_t>{0}));
  EXPECT_EQ(dispatcher->currentSiteId(), 0);
  EXPECT_EQ(journal.linesWith("site 0: created").size(), 1u);
}

TEST_F(DispatcherTest, OnlySiteMessagesThatConfirmBreakOrExtendTheSequence) {
  send(concat({{{siteMessage(6, 2)}, {idleMessage}}, callerCall(2, 100, 1234),
               {{networkedSiteMessage(5)}, {siteMessage(6, 2)}, {affiliationMessage(1, 2)}}}));
  EXPECT_TRUE(sitesMade.empty());
  send(siteMessage(6, 2));
  EXPECT_EQ(sitesMade, (std::vector<std::uint16_t>{6}));

  send(concat({repeated(siteMessage(7, 2), 2), {{singleChannelSiteMessage(8, 2)}}, repeated(siteMessage(7, 2), 2)}));
  EXPECT_EQ(sitesMade, (std::vector<std::uint16_t>{6})) << "site 8 broke the run of site 7";
}

TEST_F(DispatcherTest, ConfirmedSiteSeenAgainOnlyUpdatesIt) {
  send(siteMessage(6, 2), 3);
  journal.lines.clear();
  send(siteMessage(6, 2), 2);
  EXPECT_EQ(journal.lines, (Lines{"site 6: noteControlChannel(2)", "site 6: periodicUpdate()",
                                  "site 6: noteControlChannel(2)", "site 6: periodicUpdate()"}));
  EXPECT_EQ(sitesMade.size(), 1u);
}

TEST_F(DispatcherTest, AnotherConfirmedSiteSavesTheSystemItReplaces) {
  send(siteMessage(6, 2), 3);
  journal.lines.clear();
  send(siteMessage(7, 3), 3);
  EXPECT_EQ(journal.lines,
            (Lines{"site 6: destroyed, saved", "site 7: created", "site 7: markConfirmedSite()",
                   "site 7: noteControlChannel(3)", "site 7: noteControlChannel(3)", "site 7: noteControlChannel(3)"}));
  EXPECT_EQ(dispatcher->currentSiteId(), 7);
}

// A run of another site broken by the current one's message: the channels it
// named go nowhere, and the site confirmed later takes those of its own run.
TEST_F(DispatcherTest, ABrokenRunOfAnotherSiteLeavesItsControlChannelsBehind) {
  send(siteMessage(6, 2), 3);
  journal.lines.clear();
  send(concat({repeated(siteMessage(7, 3), 2), {{siteMessage(6, 2)}}}));
  EXPECT_EQ(journal.lines, (Lines{"site 6: noteControlChannel(2)"}));
  journal.lines.clear();
  send(concat({{{siteMessage(7, 4)}, {singleChannelSiteMessage(7, 5)}, {siteMessage(7, 4)}}}));
  EXPECT_EQ(journal.linesWith("noteControlChannel"),
            (Lines{"site 7: noteControlChannel(4)", "site 7: noteControlChannel(5)", "site 7: noteControlChannel(4)"}));
  EXPECT_EQ(dispatcher->currentSiteId(), 7);
}

// Between another site's first message and its confirmation, what is heard is
// most likely that site's: none of it reaches the site being left, and the
// current site's own message brings its traffic back.
TEST_F(DispatcherTest, TrafficWhileAnotherSiteIsSightedGoesToNeitherSite) {
  send(siteMessage(6, 2), 3);
  const std::vector<Sent> traffic = concat({callerCall(2, 100, 1234),
                                            {{groupAssignment(3, 201)},
                                             {affiliationMessage(4321, 201)},
                                             {individualCallHalf(4, 1)},
                                             {individualCallHalf(4, 2)}}});
  journal.lines.clear();
  send(concat({{{siteMessage(7, 3)}}, traffic, {{siteMessage(7, 3)}}, traffic}));
  EXPECT_EQ(journal.lines.size(), journal.linesWith("periodicUpdate()").size()) << "site 6 learned site 7's traffic";
  const Lines heard = {"groupCall(2, 100, 1234, 0x0)", "groupCallUpdate(3, 201, 0x0)", "noteAffiliation(4321, 201)",
                       "individualCall(4, 2, 1, 0, 0, 0)"};
  send(concat({{{siteMessage(6, 2)}}, traffic}));
  for (const std::string& line : heard)
    EXPECT_EQ(journal.linesWith("site 6: " + line).size(), 1u) << line << ": the current site's message ends the hold";
  journal.lines.clear();
  send(concat({repeated(siteMessage(7, 3), 3), traffic}));
  for (const std::string& line : heard) EXPECT_EQ(journal.linesWith("site 7: " + line).size(), 1u) << line;
}

TEST_F(DispatcherTest, CallsOnASingleChannelSiteUpdateAtOnce) {
  send(singleChannelSiteMessage(5, 1), 3);
  journal.lines.clear();
  send(concat({callerCall(2, 100, 1234), {{individualCallHalf(3, 1)}, {individualCallHalf(3, 2)}}}));
  EXPECT_EQ(journal.lines, (Lines{"site 5: " + plainCall, "site 5: periodicUpdate()",
                                  "site 5: individualCall(3, 2, 1, 0, 0, 0)", "site 5: periodicUpdate()"}));
}

TEST_F(DispatcherTest, EighthSingleChannelSiteMessageOfASystemLabelsIt) {
  // The message that confirms the site is its system's first.
  std::vector<int> labelledAt;
  for (int message = 1; message <= 40; ++message) {
    const std::uint32_t site = message <= 20 ? 6 : 7;
    const std::size_t before = journal.linesWith("markSingleChannelSite").size();
    send(singleChannelSiteMessage(site, 1));
    if (journal.linesWith("markSingleChannelSite").size() > before) labelledAt.push_back(message);
  }
  EXPECT_EQ(labelledAt, (std::vector<int>{10, 30}));
  EXPECT_EQ(journal.linesWith("site 6: markSingleChannelSite()").size(), 1u);
  EXPECT_EQ(journal.linesWith("site 7: markSingleChannelSite()").size(), 1u);
  EXPECT_EQ(dispatcher->scatCount(), Dispatcher::scatMessagesForLabel);
}

TEST_F(DispatcherTest, SingleChannelSiteMessageConfirmsBeforeItNotesTheControlChannel) {
  send(singleChannelSiteMessage(6, 4), 3);
  EXPECT_EQ(journal.lines,
            (Lines{"placeholder: disableSave()", "placeholder: destroyed, not saved", "site 6: created",
                   "site 6: markConfirmedSite()", "site 6: noteControlChannel(4)", "site 6: noteControlChannel(4)",
                   "site 6: noteControlChannel(4)"}));
  EXPECT_EQ(dispatcher->scatCount(), 1);
}

TEST_F(DispatcherTest, ASystemThatCannotBeMadeIsFatal) {
  failToMake = true;
  send(siteMessage(6, 2), 2);
  EXPECT_EQ(testing::outputOfFatal([&] { send(siteMessage(6, 2)); }),
            testing::fatalScreenText("cannot alloc TrunkSys objects"));
  EXPECT_EQ(dispatcher->system(), nullptr);
}

TEST_F(DispatcherTest, ASystemBeingDestroyedIsNoLongerCurrent) {
  DispatchedSystem* placeholder = dispatcher->system();
  std::vector<const DispatchedSystem*> currentWhileDestroyed;
  auto watch = [&] { currentWhileDestroyed.push_back(dispatcher->system()); };
  static_cast<RecordingSystem*>(placeholder)->onDestroy = watch;

  send(siteMessage(6, 2), 3);
  DispatchedSystem* site = dispatcher->system();
  static_cast<RecordingSystem*>(site)->onDestroy = watch;
  dispatcher->destroySystem();

  EXPECT_EQ(currentWhileDestroyed, (std::vector<const DispatchedSystem*>{nullptr, nullptr}));
  EXPECT_EQ(dispatcher->system(), nullptr);
  EXPECT_EQ(journal.lines.back(), "site 6: destroyed, saved");
}

TEST_F(DispatcherTest, AtExitEvenThePlaceholderIsSaved) {
  dispatcher->destroySystem();
  EXPECT_EQ(journal.lines, (Lines{"placeholder: destroyed, saved"}));
  send(concat({callerCall(2, 100, 1234), {{siteMessage(6, 2)}}}));
  EXPECT_EQ(journal.lines.size(), 1u);
}

TEST_F(DispatcherTest, TheDispatchersEndDestroysItsSystem) {
  send(siteMessage(6, 2), 3);
  dispatcher.reset();
  EXPECT_EQ(journal.lines.back(), "site 6: destroyed, saved");
}

}  // namespace
}  // namespace zembrix
