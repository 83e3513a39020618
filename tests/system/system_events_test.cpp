/*
 * Checks which events a SystemEventWatcher sends when it looks at a live system. The watcher
 * remembers what it saw at its last look and reports the differences, so a test changes the
 * system, calls look() or update(), and reads the events the sink has gathered. The sink keeps
 * everything until it is cleared, so tests clear it before a step whose events they count.
 * Durations come from clockMs, which moves only when a test adds to it.
 */
#include "system/system_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doubles/readme_event_table.h"
#include "doubles/recording_event_sink.h"
#include "doubles/trunk_sys_test.h"

namespace zembrix {
namespace {

using testing::numberOf;
using testing::textOf;

// A site of three channels on an AR8000, looked at after each step as the
// tracker does after each message.
class SystemEventsTest : public testing::TrunkSysTest {
 protected:
  // The files must be there before start(), which reads them. The first look then reports the site
  // and its channels, and clearing the sink leaves the tests with nothing but later changes.
  void SetUp() override {
    TrunkSysTest::SetUp();
    dir.write(file("Sys.txt"), "Watched Site\nPLAN=8\n   851.0125,1\n   852.5000,2\n   853.7375,3\n");
    // The IDs are hex: 0064 is group 100, 00c9 is 201 and 012c is 300, the decimal numbers the
    // tests call with.
    dir.write(file("Grp.txt"), ";VER=3\n0064,0,0,\"Fire North\",20,0,0\n00c9,0,0,\"Police\",30,0,0\n"
                                 "012c,44,0,\"Alarm\",30,0,0\n");
    start();
    look();
    events.events.clear();
  }
  // Checking here means that each event a test provokes through look() is also held against the
  // README, without the test asking for it.
  void look() {
    watcher.look(system.get(), true);
    EXPECT_EQ(testing::undocumentedFields(events.events), std::set<std::string>{}) << "in the README's events table";
  }
  // One periodic update later: the follower chooses, the timers run.
  void update() {
    messages += 100;
    system->periodicUpdate();
    look();
  }

  testing::RecordingEventSink events;
  std::int64_t clockMs = 1'700'000'000'000;
  // Declared after events, because it takes the sink by reference. The clock is a callback, so a
  // later change of clockMs counts at the next look.
  SystemEventWatcher watcher{events, [this] { return clockMs; }};
};

TEST_F(SystemEventsTest, ANewSitesFileChannelsAreToldOnceEachAndALearnedOneAsLearned) {
  // The fixture's watcher has already told these channels in SetUp. A new one remembers nothing
  // and so tells all three again, into the same sink.
  SystemEventWatcher fresh{events, [this] { return clockMs; }};
  fresh.look(system.get(), true);
  std::vector<TrackerEvent> known = events.ofKind(EventKind::channelKnown);
  ASSERT_EQ(known.size(), 3u);
  EXPECT_EQ(numberOf(known[1], "channel"), 2);
  EXPECT_EQ(textOf(known[1], "frequency"), "852.5000");
  EXPECT_TRUE(events.ofKind(EventKind::channelLearned).empty());

  events.events.clear();
  fresh.look(system.get(), true);
  EXPECT_TRUE(events.events.empty()) << "told once";
  // Channel 5 is not in the file and joins the table at its third sighting, so fewer updates would
  // leave nothing to tell.
  for (int sighting = 0; sighting < 3; ++sighting) system->groupCallUpdate(5, 100, 0);
  fresh.look(system.get(), true);
  EXPECT_TRUE(events.ofKind(EventKind::channelKnown).empty());
  ASSERT_EQ(events.ofKind(EventKind::channelLearned).size(), 1u);
}

TEST_F(SystemEventsTest, TheFollowedCallAndTheHoldAreToldWhenTheyChange) {
  system->groupCall(2, 100, 0, 0);
  look();
  // The call alone does not make the follower choose; that happens in the periodic update.
  update();
  std::vector<TrackerEvent> followed = events.ofKind(EventKind::followedCall);
  ASSERT_EQ(followed.size(), 1u) << events.kindNames().size();
  EXPECT_EQ(numberOf(followed[0], "channel"), 2);
  EXPECT_EQ(numberOf(followed[0], "target"), 100);

  events.events.clear();
  // The message count moves on by another 100, yet the call neither ends nor is told again.
  update();
  EXPECT_TRUE(events.events.empty()) << "nothing changed, nothing told";

  system->follower()->holdId(201, false);
  look();
  std::vector<TrackerEvent> holds = events.ofKind(EventKind::holdChange);
  ASSERT_EQ(holds.size(), 1u);
  EXPECT_EQ(textOf(holds[0], "mode"), "group");
  EXPECT_EQ(numberOf(holds[0], "held"), 201);
  EXPECT_EQ(textOf(holds[0], "held_title"), "Police");

  events.events.clear();
  // Group 201 is the held one, so the follower leaves channel 2 for channel 3 at the next update.
  system->groupCall(3, 201, 0, 0);
  update();
  followed = events.ofKind(EventKind::followedCall);
  ASSERT_EQ(followed.size(), 1u);
  EXPECT_EQ(numberOf(followed[0], "channel"), 3) << "the held group's call";

  events.events.clear();
  system->follower()->resumeSearch();
  look();
  holds = events.ofKind(EventKind::holdChange);
  ASSERT_EQ(holds.size(), 1u);
  EXPECT_EQ(textOf(holds[0], "mode"), "search");
  EXPECT_EQ(numberOf(holds[0], "held"), 0);
}

TEST_F(SystemEventsTest, ACallReplacedOnItsChannelEndsBeforeTheNextStartsAndACallerChangeIsNoNewCall) {
  system->groupCall(2, 100, 0, 0);
  look();
  clockMs += 1500;
  system->groupCall(2, 100, 1234, 0);
  look();
  // 1500 and 500 make the 2000 ms expected below: the call is timed from its start, and the change
  // of caller in between does not restart it.
  clockMs += 500;
  // Another target on a busy channel. One look has to yield both the end of the old call and the
  // start of the new one, in that order.
  system->groupCall(2, 201, 0, digitalCallFlag | emergencyCall);
  look();
  EXPECT_EQ(events.kindNames(), (std::vector<std::string>{"call_start", "caller_change", "call_end", "call_start"}));
  ASSERT_EQ(events.events.size(), 4u);
  EXPECT_EQ(textOf(events.events[0], "target_title"), "Fire North");
  EXPECT_EQ(numberOf(events.events[1], "caller"), 1234);
  EXPECT_EQ(numberOf(events.events[2], "target"), 100);
  EXPECT_EQ(numberOf(events.events[2], "duration_ms"), 2000);
  EXPECT_EQ(textOf(events.events[2], "reason"), "replaced");
  EXPECT_TRUE(testing::flagOf(events.events[3], "digital"));
  EXPECT_TRUE(testing::flagOf(events.events[3], "emergency"));
}

// The web view draws parties as the channel row does: in the record's text
// colour, without the alert-tone bit, and in the normal colour when unknown.
TEST_F(SystemEventsTest, ACallCarriesThePartiesScreenColours) {
  // Group 300 is the "Alarm" line with colour 44, which is 32 + 12; without the 32 of the alert
  // tone 12 remains. Caller 0 and caller 1234 have no record, so both get the normal colour, 7.
  system->groupCall(2, 300, 0, 0);
  look();
  system->groupCall(2, 300, 1234, 0);
  look();
  ASSERT_EQ(events.kindNames(), (std::vector<std::string>{"call_start", "caller_change"}));
  EXPECT_EQ(numberOf(events.events[0], "target_colour"), 12) << "colour 44 is 12 with the alert tone";
  EXPECT_EQ(numberOf(events.events[0], "caller_colour"), 7);
  EXPECT_EQ(numberOf(events.events[1], "caller_colour"), 7);
}

TEST_F(SystemEventsTest, TheControlChannelIsToldWithItsFrequency) {
  // One sighting is enough here because channel 1 comes from the file; an unlisted channel would
  // first have to be learned.
  system->noteControlChannel(1);
  look();
  std::vector<TrackerEvent> control = events.ofKind(EventKind::controlChannel);
  ASSERT_EQ(control.size(), 1u) << events.kindNames().size();
  EXPECT_EQ(textOf(control[0], "frequency"), std::string(system->channelTable()[0].frequencyText()));
}

TEST_F(SystemEventsTest, IndividualCallKindsFollowTheFlags) {
  system->individualCall(2, 2001, 2002, false, false, false);
  // Only an update is seen on channel 3, not the opening call, and it still counts as a call
  // start. The second of its three flags makes it an interconnect call.
  system->individualCallUpdate(3, 0x4000, false, true, false);
  look();
  std::vector<TrackerEvent> starts = events.ofKind(EventKind::callStart);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(textOf(starts[0], "kind"), "individual");
  EXPECT_EQ(textOf(starts[1], "kind"), "interconnect");
  EXPECT_FALSE(testing::flagOf(starts[1], "emergency"));
}

}  // namespace
}  // namespace zembrix
