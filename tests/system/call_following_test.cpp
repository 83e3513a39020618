#include "system/call_following.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "doubles/channel_parties.h"
#include "doubles/channel_test_host.h"
#include "doubles/fake_machine.h"
#include "doubles/scanner_wire_log.h"
#include "doubles/ui_screen_test.h"
#include "ids/patched_groups.h"
#include "platform/common/settings.h"
#include "platform/pc/text_screen.h"
#include "scanner/receiver_models.h"

namespace zembrix {
namespace {

using testing::makeId;
using testing::pad;

using testing::ChannelTestHost;
using testing::FakeMachine;
using testing::ReadyReceiverPort;
using testing::ScreenTest;

constexpr int channelCount = 4;
constexpr int parked = -1;
const char* const frequencies[channelCount] = {"851.0125", "852.5000", "853.7375", "854.9875"};
// What the receiver is sent for each channel and for its park frequency.
const std::string channelCommands[channelCount] = {"RF0851012500\r", "RF0852500000\r", "RF0853737500\r",
                                                   "RF0854987500\r"};
const std::string parkCommand = "RF0860000000\r";
constexpr int markerColumn = 12;
constexpr std::uint16_t digitalFlag = 0x10;
constexpr std::uint16_t patchCallType = 3;

// A followed system of four channels on an AR8000 that parks at 860 MHz, with
// the IDs the cases put on them. Every update is eight messages after the last.
struct FollowScene {
  FollowScene() {
    for (int i = 0; i < channelCount; ++i) {
      host.channels[i].init(i, static_cast<std::uint16_t>(i + 1), noSecondNumber, frequencies[i], '8');
      host.channels[i].tuneCommand = receiver.buildTuneCommand(host.channels[i].frequencyText());
    }
    receiver.setParkLabel("cdv860.0000");
    patch.setTitle("Mutual Aid");
    patch.priority = 30;
    for (designation* d : {&fire, &police, &ems, &tactical, &far, &near, &other, &digital, &fleetOne, &fleetTwo})
      ids[d->id] = d;
    line.forget();
  }

  void groupCall(int index, designation& group, designation* caller = nullptr, std::uint16_t flags = 0) {
    frequencyAssignment& c = channel(index);
    c.callFlags = flags;
    c.setMaxType('G', &group, caller);
    c.refreshed = true;
  }
  void individualCall(int index, designation& callee, designation* caller = nullptr) {
    frequencyAssignment& c = channel(index);
    c.callFlags = 0;
    c.setMaxType('I', &callee, caller);
    c.refreshed = true;
  }
  void keepAlive(int index) { channel(index).refreshed = true; }
  // The call has just gone quiet: in hang time and not refreshed.
  void inHangTime(int index) {
    channel(index).state = ChannelState::hang;
    channel(index).refreshed = false;
    channel(index).lastActivity = host.messages;
  }
  // A label without a frequency gives the channel no command.
  void withoutTuneCommand(int index) {
    channel(index).init(index, static_cast<std::uint16_t>(index + 1), noSecondNumber, "", '8');
    channel(index).tuneCommand = receiver.buildTuneCommand(channel(index).frequencyText());
  }
  // Messages without any refresh, so unrefreshed calls run into hang time.
  void silence(std::uint32_t messages) { host.messages += messages; }
  void update() {
    host.messages += 8;
    follower.periodicStep();
  }
  frequencyAssignment& channel(int index) { return host.channels[static_cast<std::size_t>(index)]; }
  int tunedIndex() const {
    for (int i = 0; i < channelCount; ++i)
      if (receiver.tunedCommand == &host.channels[static_cast<std::size_t>(i)].tuneCommand) return i;
    return parked;
  }

  FakeMachine pc;
  ReadyReceiverPort line{pc};
  TableScanner receiver{*receiverModel("AR8000"), &line.port, 9600};
  ChannelTestHost host{channelCount};
  bool activeOnly = false;
  std::map<std::uint16_t, designation*> ids;
  CallFollower follower{{host, receiver, [this] { return activeOnly; },
                         [this](std::uint16_t id) -> designation* { return id == patch.id ? &patch : nullptr; },
                         [this](std::uint16_t id) { return ids.count(id) ? ids[id] : nullptr; }}};

  designation fire = makeId('G', 0x0101, "Fire", 20);
  designation police = makeId('G', 0x0102, "Police", 20);
  designation ems = makeId('G', 0x0103, "EMS", 20);
  designation tactical = makeId('G', 0x0104, "Tactical", 19);
  designation far = makeId('G', 0x0105, "Far County", 40);
  designation near = makeId('G', 0x0106, "Near County", 15);
  designation other = makeId('G', 0x0107, "Other", 31);
  designation digital = makeId('G', 0x0108, "Digital Ops", 10);
  designation command = makeId('G', 0x0109, "Command", 5);
  designation fleetOne = makeId('G', 0x2040, "Fleet One", 60);
  designation fleetTwo = makeId('G', 0x2080, "Fleet Two", 60);
  designation chief = makeId('I', 0x0201, "Chief", 10);
  designation driver = makeId('I', 0x0202, "Driver", 0);
  designation captain = makeId('I', 0x0203, "Captain", 30);
  designation unitA = makeId('I', 0x0300, "Unit A", 20);
  designation unitB = makeId('I', 0x0301, "Unit B", 0);
  designation unitC = makeId('I', 0x0302, "Unit C", 0);
  patchedGroups patch{0x0110};
};

struct Step {
  const char* what;
  std::function<void(FollowScene&)> before;  // runs before the update
  int tuned;                                 // channel index or parked, after it
  std::function<void(FollowScene&)> check = nullptr;
};

struct FollowCase {
  const char* name;
  std::vector<Step> steps;
};

class CallFollowingTest : public ScreenTest {
 protected:
  static char marker(int index) { return screen().cell(6 + index, markerColumn).character; }

  // The bytes of one decision: a new channel's command, the park command when
  // it lets a channel go, nothing when it stays; and the "*" only on the tuned row.
  static void expectDecision(FollowScene& scene, int tuned, int before) {
    std::string sent = tuned == before ? "" : tuned == parked ? parkCommand : channelCommands[tuned];
    EXPECT_EQ(scene.line.bytes(), sent);
    EXPECT_EQ(scene.tunedIndex(), tuned);
    for (int i = 0; i < channelCount; ++i) EXPECT_EQ(marker(i) == '*', i == tuned) << "marker of channel " << i;
    scene.line.forget();
  }

  static void run(const FollowCase& c) {
    SCOPED_TRACE(c.name);
    screen().clear();
    FollowScene scene;
    int tuned = parked;
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.what);
      if (step.before) step.before(scene);
      scene.update();
      expectDecision(scene, step.tuned, tuned);
      if (step.check) step.check(scene);
      tuned = step.tuned;
    }
  }
};

TEST_F(CallFollowingTest, SearchFollowsTheBestCallAndStaysWithItsConversation) {
  const FollowCase cases[] = {
      {"equal priorities",
       {{"20 and 20: the first in table order",
         [](FollowScene& s) {
           s.groupCall(1, s.fire);
           s.groupCall(2, s.police);
         },
         1},
        {"another 20 on an earlier row does not displace it", [](FollowScene& s) { s.groupCall(0, s.ems); }, 1},
        {"19 does", [](FollowScene& s) { s.groupCall(3, s.tactical); }, 3}}},
      {"a conversation's priority passes to its next channel",
       {{"started at 10 by its caller", [](FollowScene& s) { s.groupCall(0, s.far, &s.chief); }, 0,
         [](FollowScene& s) { EXPECT_EQ(s.follower.followedPriority, 10); }},
        {"the group keys up again at 40 beside a new call at 15",
         [](FollowScene& s) {
           s.groupCall(1, s.near);
           s.groupCall(2, s.far, &s.driver);
         },
         2,
         [](FollowScene& s) {
           EXPECT_EQ(s.channel(2).callPriority, 10);
           EXPECT_EQ(textAt(8, 13, 2), "10") << "the row shows the inherited priority";
         }},
        {"and keeps the receiver", [](FollowScene& s) { s.keepAlive(1); }, 2}}},
      {"a call to the caller is part of the conversation",
       {{"a group at 5 called by a radio at 30", [](FollowScene& s) { s.groupCall(0, s.command, &s.captain); }, 0},
        {"the caller called back beside a new call at 15",
         [](FollowScene& s) {
           s.channel(0).release();
           s.groupCall(1, s.near);
           s.individualCall(2, s.captain, &s.driver);
         },
         2}}},
      {"a call by the called radio is part of the conversation",
       {{"A at 20 called by B", [](FollowScene& s) { s.individualCall(0, s.unitA, &s.unitB); }, 0},
        {"A calls C beside a group call at 20 on an earlier row",
         [](FollowScene& s) {
           s.channel(0).release();
           s.groupCall(1, s.fire);
           s.individualCall(2, s.unitC, &s.unitA);
         },
         2}}},
      {"hang time on a confirmed site",
       {{"followed",
         [](FollowScene& s) {
           s.activeOnly = true;
           s.groupCall(1, s.fire);
         },
         1},
        {"in hang time: parked, though an equal call is active",
         [](FollowScene& s) {
           s.silence(40);
           s.groupCall(0, s.police);
         },
         parked,
         [](FollowScene& s) {
           EXPECT_EQ(s.channel(1).state, ChannelState::hang);
           EXPECT_EQ(s.follower.followedTarget, &s.fire);
           EXPECT_TRUE(s.channel(1).monitored);
         }},
        {"the same group's next call is taken first", [](FollowScene& s) { s.groupCall(2, s.fire); }, 2}}},
      {"hang time before the site is confirmed",
       {{"followed", [](FollowScene& s) { s.groupCall(1, s.fire); }, 1},
        {"stays on the channel", [](FollowScene& s) { s.silence(40); }, 1,
         [](FollowScene& s) { EXPECT_EQ(s.channel(1).state, ChannelState::hang); }}}},
      {"only an active call with a command is a candidate",
       {{"better calls in hang time and without a command",
         [](FollowScene& s) {
           s.withoutTuneCommand(0);
           s.groupCall(0, s.tactical);
           s.groupCall(1, s.digital);
           s.inHangTime(1);
           s.groupCall(3, s.fire);
         },
         3}}},
      {"threshold",
       {{"31 under threshold 50", [](FollowScene& s) { s.groupCall(0, s.other); }, 0},
        {"threshold 30: parked, the conversation kept",
         [](FollowScene& s) {
           s.host.threshold = 30;
           s.keepAlive(0);
         },
         parked,
         [](FollowScene& s) {
           EXPECT_EQ(s.follower.followedTarget, &s.other);
           EXPECT_EQ(s.follower.followedPriority, 31);
           EXPECT_FALSE(s.channel(0).monitored);
         }}}},
      {"a call above the threshold is never taken",
       {{"threshold 30, a call at 31",
         [](FollowScene& s) {
           s.host.threshold = 30;
           s.groupCall(0, s.other);
         },
         parked, [](FollowScene& s) { EXPECT_EQ(s.follower.followedTarget, nullptr); }}}},
      {"hold of a call that is never followed",
       {{"a digital call: priority 100", [](FollowScene& s) { s.groupCall(2, s.digital, nullptr, digitalFlag); },
         parked, [](FollowScene& s) { EXPECT_EQ(s.channel(2).callPriority, 100); }},
        {"held by ID", [](FollowScene& s) { s.follower.holdId(s.digital.id, false); }, 2},
        {"the call ends: parked, still held", [](FollowScene& s) { s.channel(2).release(); }, parked},
        {"the group again, elsewhere", [](FollowScene& s) { s.groupCall(0, s.digital, nullptr, digitalFlag); }, 0}}},
      {"pair hold",
       {{"A called by B", [](FollowScene& s) { s.individualCall(0, s.unitA, &s.unitB); }, 0},
        {"the channel held", [](FollowScene& s) { s.follower.holdChannel(s.channel(0)); }, 0,
         [](FollowScene& s) { EXPECT_EQ(s.follower.holdMode, HoldMode::radioPair); }},
        {"B called by A, elsewhere", [](FollowScene& s) { s.individualCall(1, s.unitB, &s.unitA); }, 1},
        {"A with a third radio is not followed", [](FollowScene& s) { s.individualCall(2, s.unitA, &s.unitC); },
         parked},
        {"the pair again", [](FollowScene& s) { s.individualCall(3, s.unitA, &s.unitB); }, 3}}},
      {"radio hold takes the last channel the radio is on",
       {{"A alone", [](FollowScene& s) { s.individualCall(0, s.unitA); }, 0},
        {"held, then heard on two fleet calls",
         [](FollowScene& s) {
           s.follower.holdChannel(s.channel(0));
           s.fleetOne.bankCode = s.fleetTwo.bankCode = 'B';
           s.groupCall(1, s.fleetOne, &s.unitA);
           s.groupCall(3, s.fleetTwo, &s.unitA);
         },
         3}}},
      {"patch hold",
       {{"a call to the patch, held by ID",
         [](FollowScene& s) {
           s.groupCall(1, s.patch, nullptr, patchCallType);
           s.groupCall(3, s.tactical);
           s.follower.holdId(s.patch.id, true);
         },
         1},
        {"resuming search takes the better call", [](FollowScene& s) { s.follower.resumeSearch(); }, 3}}},
  };
  for (const FollowCase& c : cases) run(c);
}

TEST_F(CallFollowingTest, FollowingReactsAtTheFirstUpdateAfterTheAssignment) {
  // Two messages per 288-bit frame: 15 ms a message at 9600 bit/s.
  constexpr int msPerMessage = 288 / 2 * 1000 / 9600;
  constexpr std::uint32_t updateEvery = 8;
  int slowestMs = 0;
  for (std::uint32_t offset = 1; offset <= updateEvery; ++offset) {
    SCOPED_TRACE(offset);
    FollowScene scene;
    scene.groupCall(0, scene.fire);
    std::uint32_t assignedAt = 2 * updateEvery + offset;
    std::uint32_t reactedAt = 0;
    for (std::uint32_t message = 1; message <= 5 * updateEvery && reactedAt == 0; ++message) {
      scene.host.messages = message;
      if (message <= assignedAt) scene.keepAlive(0);
      if (message == assignedAt) scene.groupCall(2, scene.tactical);
      scene.line.forget();
      if (message % updateEvery == 0) scene.follower.periodicStep();
      if (message >= assignedAt && scene.line.bytes() == channelCommands[2]) reactedAt = message;
    }
    ASSERT_NE(reactedAt, 0u) << "the better call was never followed";
    EXPECT_LT(reactedAt - assignedAt, updateEvery);
    slowestMs = std::max(slowestMs, static_cast<int>(reactedAt - assignedAt) * msPerMessage);
  }
  EXPECT_LE(slowestMs, 120);
}

TEST_F(CallFollowingTest, TheMarkerMovesWithTheTunedChannelInTheQuietColour) {
  constexpr std::uint8_t quiet = 5;
  settings().quietColour = quiet;
  FollowScene scene;
  scene.withoutTuneCommand(2);
  scene.line.forget();
  // Every marker cell starts with a character no marker uses, so a write shows.
  for (int i = 0; i < channelCount; ++i) mark(6 + i, markerColumn, '~');
  auto markers = [] {
    std::string cells;
    for (int i = 0; i < channelCount; ++i) cells += marker(i);
    return cells;
  };
  struct Step {
    const char* what;
    int channel;  // or parked
    std::string markers;
    std::string sent;
  };
  const Step steps[] = {
      {"followed", 0, "*~~~", channelCommands[0]},
      {"another channel", 1, " *~~", channelCommands[1]},
      {"a channel without a command: the old marker goes, none comes", 2, "  ~~", ""},
      {"from it: nothing to take away", 3, "  ~*", channelCommands[3]},
      {"parked", parked, "  ~ ", parkCommand},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    scene.follower.tune(step.channel == parked ? nullptr : &scene.channel(step.channel));
    EXPECT_EQ(markers(), step.markers);
    for (int i = 0; i < channelCount; ++i) {
      if (step.markers[i] == '~') continue;
      EXPECT_EQ(screen().cell(6 + i, markerColumn).attribute, quiet) << i;
    }
    EXPECT_EQ(scene.line.bytes(), step.sent);
    scene.line.forget();
  }
}

TEST_F(CallFollowingTest, TheChannelTunedAlreadyIsNeitherSentNorDrawnAgain) {
  FollowScene scene;
  scene.follower.tune(&scene.channel(1));
  scene.line.forget();
  mark(7, markerColumn, '~');
  scene.follower.tune(&scene.channel(1));
  EXPECT_EQ(marker(1), '~');
  EXPECT_EQ(scene.line.bytes(), "");
}

// The system's screen set-up parks the receiver without the follower; the
// marker it drew is gone with the redrawn screen and is not erased again.
TEST_F(CallFollowingTest, AfterAParkFromElsewhereTheNextChannelIsSentAndMarked) {
  FollowScene scene;
  scene.follower.tune(&scene.channel(0));
  scene.receiver.park();
  mark(6, markerColumn, '~');
  scene.line.forget();
  scene.follower.tune(&scene.channel(0));
  EXPECT_EQ(scene.line.bytes(), channelCommands[0]) << "the parked receiver is tuned again";
  EXPECT_EQ(marker(0), '*');
  scene.receiver.park();
  mark(6, markerColumn, '~');
  scene.follower.tune(&scene.channel(1));
  EXPECT_EQ(marker(0), '~');
  EXPECT_EQ(marker(1), '*');
}

TEST_F(CallFollowingTest, HoldTextsOnRowThreeInEveryFormat) {
  settings().normalColour = 3;
  struct Case {
    const char* what;
    std::function<void(FollowScene&)> hold;
    std::string hex;
    std::string dec;
    std::string afs;
  };
  // Every text in the columns of the widest: an ID in hex, a blank and the title in 25 columns.
  auto titled = [](const std::string& text) { return pad(text, 46); };
  const Case cases[] = {
      {"group by ID", [](FollowScene& s) { s.follower.holdId(s.fire.id, false); }, titled("Holding: Group=#0101 Fire"),
       titled("Holding: Group=  257 Fire"), titled("Holding: Group=02-001 Fire")},
      {"patch by ID", [](FollowScene& s) { s.follower.holdId(s.patch.id, true); },
       titled("Holding: Patch=#0110 Mutual Aid"), titled("Holding: Patch=  272 Mutual Aid"),
       titled("Holding: Patch=02-020 Mutual Aid")},
      {"channel of a group call",
       [](FollowScene& s) {
         s.groupCall(0, s.police, &s.chief);
         s.follower.holdChannel(s.channel(0));
       },
       titled("Holding: Group=#0102 Police"), titled("Holding: Group=  258 Police"),
       titled("Holding: Group=02-002 Police")},
      {"channel of a patch call",
       [](FollowScene& s) {
         s.groupCall(0, s.patch, nullptr, patchCallType);
         s.follower.holdChannel(s.channel(0));
       },
       titled("Holding: Patch=#0110 Mutual Aid"), titled("Holding: Patch=  272 Mutual Aid"),
       titled("Holding: Patch=02-020 Mutual Aid")},
      {"channel of a lone radio",
       [](FollowScene& s) {
         s.individualCall(0, s.unitA);
         s.follower.holdChannel(s.channel(0));
       },
       titled("Holding: I=#0300 Unit A"), titled("Holding: I=  768 Unit A"), titled("Holding: I=  768 Unit A")},
      {"channel of a pair",
       [](FollowScene& s) {
         s.individualCall(0, s.unitA, &s.unitB);
         s.follower.holdChannel(s.channel(0));
       },
       titled("Holding: I=#0300/0301"), titled("Holding: I=  768/  769"), titled("Holding: I=  768/  769")},
      {"search again",
       [](FollowScene& s) {
         s.follower.holdId(s.fire.id, false);
         s.follower.resumeSearch();
       },
       titled("Searching"), titled("Searching"), titled("Searching")},
  };
  for (const Case& c : cases) {
    for (char format : {'v', 'u', 'w'}) {
      SCOPED_TRACE(std::string(c.what) + " " + format);
      dispositionTable().setDisposition('f', format);
      const std::string& text = format == 'v' ? c.hex : format == 'u' ? c.dec : c.afs;
      int width = static_cast<int>(text.size());
      screen().clear();
      for (int column = 1; column <= 80; ++column) mark(3, column, '~');
      FollowScene scene;
      c.hold(scene);
      EXPECT_EQ(textAt(3, 17, width), text);
      EXPECT_TRUE(columnsNotIn(3, 17, width, 3).empty()) << "in the normal colour";
      EXPECT_EQ(textAt(3, 16, 1) + textAt(3, 17 + width, 1), "~~") << "nothing drawn beside the text";
    }
  }
}

TEST_F(CallFollowingTest, SearchingIsShownOnlyWhenAHoldEnds) {
  FollowScene scene;
  scene.groupCall(0, scene.fire);
  scene.follower.resumeSearch();
  EXPECT_EQ(textAt(3, 17, 9), "         ");
  EXPECT_EQ(scene.line.bytes(), "") << "no step of its own in search mode";
}

TEST_F(CallFollowingTest, StepsThroughTheActiveCallsAroundTheMonitoredOne) {
  enum Call { none, active, hang, monitoredActive };
  struct Case {
    const char* what;
    std::vector<Call> table;
    int next;  // the channel held, or parked for none
    int previous;
  };
  const Case cases[] = {
      {"after the monitored one", {active, monitoredActive, none, active}, 3, 0},
      {"round the end", {none, active, hang, monitoredActive}, 1, 2},
      {"hang time counts", {hang, monitoredActive, none, none}, 0, 0},
      {"never the monitored one itself", {none, monitoredActive, none, none}, parked, parked},
      {"no monitored channel: from the ends", {none, active, active, none}, 1, 2},
      {"no call at all", {none, none, none, none}, parked, parked},
  };
  for (const Case& c : cases) {
    for (bool forward : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (forward ? " next" : " previous"));
      FollowScene scene;
      designation* groups[] = {&scene.fire, &scene.police, &scene.ems, &scene.tactical};
      for (int i = 0; i < channelCount; ++i) {
        if (c.table[i] == none) continue;
        scene.groupCall(i, *groups[i]);
        if (c.table[i] == hang) scene.channel(i).state = ChannelState::hang;
        scene.channel(i).monitored = c.table[i] == monitoredActive;
      }
      forward ? scene.follower.holdNextActive() : scene.follower.holdPreviousActive();
      int expected = forward ? c.next : c.previous;
      if (expected == parked) {
        EXPECT_EQ(scene.follower.holdMode, HoldMode::search);
      } else {
        EXPECT_EQ(scene.follower.holdMode, HoldMode::group);
        EXPECT_EQ(scene.follower.held, groups[expected]);
      }
    }
  }
}

TEST_F(CallFollowingTest, HoldMonitoredOnlyFromSearch) {
  FollowScene scene;
  scene.groupCall(0, scene.fire);
  scene.groupCall(1, scene.police);
  scene.follower.holdMonitored();
  EXPECT_EQ(scene.follower.holdMode, HoldMode::search) << "nothing monitored yet";

  scene.update();
  ASSERT_TRUE(scene.channel(0).monitored);
  scene.follower.holdMonitored();
  EXPECT_EQ(scene.follower.held, &scene.fire);

  scene.channel(0).monitored = false;
  scene.channel(1).monitored = true;
  scene.follower.holdMonitored();
  EXPECT_EQ(scene.follower.held, &scene.fire) << "a hold is left only by resuming search";
}

TEST_F(CallFollowingTest, IdsOfferedToTheIdPrompt) {
  struct Case {
    const char* what;
    std::function<void(FollowScene&)> setUp;
    std::uint16_t group;
    std::uint16_t radio;
  };
  const Case cases[] = {
      {"nothing followed", [](FollowScene&) {}, 0, 0},
      {"search: a group call with its caller",
       [](FollowScene& s) {
         s.groupCall(0, s.police, &s.chief);
         s.update();
       },
       0x0102, 0x0201},
      {"search: a radio called",
       [](FollowScene& s) {
         s.individualCall(0, s.unitA, &s.unitB);
         s.update();
       },
       0, 0x0300},
      {"search: a patch call",
       [](FollowScene& s) {
         s.groupCall(0, s.patch, &s.chief, patchCallType);
         s.update();
       },
       0, 0x0201},
      {"group hold: the monitored call's caller",
       [](FollowScene& s) {
         s.groupCall(0, s.police, &s.chief);
         s.follower.holdId(s.police.id, false);
         s.update();
       },
       0x0102, 0x0201},
      {"group hold: a monitored call without a caller",
       [](FollowScene& s) {
         s.groupCall(0, s.police);
         s.follower.holdId(s.police.id, false);
         s.update();
       },
       0x0102, 0},
      {"patch hold",
       [](FollowScene& s) {
         s.groupCall(0, s.patch, &s.chief, patchCallType);
         s.follower.holdId(s.patch.id, true);
         s.update();
       },
       0, 0x0201},
      {"pair hold: the held radio",
       [](FollowScene& s) {
         s.individualCall(0, s.unitA, &s.unitB);
         s.follower.holdChannel(s.channel(0));
       },
       0, 0x0300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FollowScene scene;
    c.setUp(scene);
    EXPECT_EQ(scene.follower.heldGroupId(), c.group);
    EXPECT_EQ(scene.follower.heldRadioId(), c.radio);
  }
}

}  // namespace
}  // namespace zembrix
