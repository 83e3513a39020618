// A generated scene end to end into events: its audio through the decode
// session and the recording's follower, whose systems and watcher tell what
// happened; the events are compared with what the scene sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "doubles/audio_scripted_source.h"
#include "doubles/follower_event_sink.h"
#include "doubles/ids_test_files.h"
#include "doubles/readme_event_table.h"
#include "doubles/recording_event_sink.h"
#include "doubles/ui_screen_test.h"
#include "pipeline/audio_decoding.h"
#include "pipeline/recording_follower.h"
#include "platform/common/notices.h"
#include "synth/audio_synth.h"
#include "synth/frame_synth.h"
#include "synth/message_words.h"
#include "synth/scenes.h"

namespace zembrix {
namespace {

using testing::numberOf;
using testing::textOf;

constexpr std::uint32_t startTime = 1700000000;
constexpr std::uint16_t demoSite = 5;
constexpr std::uint16_t demoControlChannel = 1;
constexpr double demoSeconds = 6.5;
// Long enough after the calls for every channel's timers to run out.
constexpr double quietSeconds = 12;

// The scene of this test, kept here so the demo scene may grow: site 5 with
// its control channel 1, group calls on channels 2 and 3 (one with its
// caller), a patch called on channel 4, an individual call on channel 6 and an
// affiliation.
constexpr std::uint32_t siteMessage = siteWord(5, 1);
const std::vector<SynthFrame> sceneFrames{
    {siteMessage, idleWord},
    {groupAssignmentWord(2, 100), idleWord},
    callerCallFrame(2, 100, 1234),
    {siteMessage, idleWord},
    {affiliationWord(4321, 201), groupAssignmentWord(2, 100)},
    {groupAssignmentWord(3, 201), idleWord},
    {siteMessage, idleWord},
    {patchWord(400, 100), patchWord(400, 305)},
    {groupAssignmentWord(4, 400), groupAssignmentWord(2, 100)},
    individualCallFrame(6, 2001, 2002),
    {siteMessage, idleWord},
    {groupAssignmentWord(3, 201), groupAssignmentWord(4, 400)},
    {individualAssignmentWord(6, 2001), idleWord},
    {idleWord, idleWord},
};

// The scene's calls, as sceneFrames sends them.
struct SceneCall {
  std::uint16_t channel;
  const char* kind;
  bool patch;
  std::uint16_t target;
  const char* targetTitle;
  std::uint16_t caller;  // 0: none named
  const char* callerTitle;
  const char* targetAfs;  // "": a radio, which has none
};
const std::vector<SceneCall> demoCalls{
    {2, "group", false, 100, "Fire Dispatch", 1234, "[#0064]Fire Dispatch", "00-124"},
    {3, "group", false, 201, "Police North", 0, "", "01-091"},
    {4, "group", true, 400, "? etc", 0, "", "03-020"},
    {6, "individual", false, 2002, "?", 2001, "?", ""},
};

class SceneEventsTest : public testing::ScreenTest {
 protected:
  void TearDown() override {
    takeNotices();
    ScreenTest::TearDown();
  }

  // finish: the input's end is told, as at the end of a recording; else the
  // program ends with the input still going.
  void follow(const std::vector<SynthFrame>& frames, bool finish = true) {
    dir.write("0005Sys.txt", "Demo County Site\nPLAN=8\n   851.0125,1\n");
    dir.write("0005Grp.txt", ";VER=3\n0064,0,0,\"Fire Dispatch\",0,0,0\n00c9,0,0,\"Police North\",0,0,0\n");
    AudioSynthOptions audio;
    audio.snrDb = 20;
    auto source = std::make_unique<testing::ScriptedAudioSource>(synthAudio(synthFrameBits(frames, SiteKind::standard), audio),
                                                                 audio.sampleRateHz);
    recording.emplace(dir.folder(), MaskMode::automatic, startTime);
    follower = &*recording;
    recording->sendEventsTo(&events, [](DecoderStateFigures& figures) { figures.eventsDropped = 3; });
    AudioDecodeSession session(std::move(source), AudioDecodeOptions{"", 9600, 48000, false, MaskMode::automatic},
                               [this](const TimedMessage& timed) { recording->accept(timed); });
    ASSERT_EQ(session.error(), "");
    session.run();
    if (finish) recording->finish();
    // Its end may still tell events, stamped with its clock.
    recording.reset();
    follower = nullptr;
  }

  testing::IdsTempDir dir;
  const RecordingFollower* follower = nullptr;
  testing::FollowerEventSink events{follower, startTime};
  // Last, so that it goes first, while the sink still takes its events.
  std::optional<RecordingFollower> recording;
};

std::vector<SynthFrame> demoThenQuiet() {
  std::vector<SynthFrame> frames = framesForSeconds(sceneFrames, demoSeconds, 9600);
  std::vector<SynthFrame> quiet = framesForSeconds(findScene("site")->frames, quietSeconds, 9600);
  frames.insert(frames.end(), quiet.begin(), quiet.end());
  appendClosingFrames(frames);
  return frames;
}

// The scene's calls, cut off while they are still assigned: by the end of the
// recording or by a change of site.
std::vector<SynthFrame> demoThen(std::uint16_t nextSite, double nextSeconds) {
  std::vector<SynthFrame> frames = framesForSeconds(sceneFrames, demoSeconds, 9600);
  const std::vector<SynthFrame> next{{siteWord(nextSite, 1), idleWord}};
  std::vector<SynthFrame> after = framesForSeconds(next, nextSeconds, 9600);
  frames.insert(frames.end(), after.begin(), after.end());
  appendClosingFrames(frames);
  return frames;
}

// Each scene call's call_end events, by channel.
std::map<std::uint16_t, std::vector<std::size_t>> callEnds(const testing::RecordingEventSink& events) {
  std::map<std::uint16_t, std::vector<std::size_t>> ends;
  for (std::size_t i = 0; i < events.events.size(); ++i) {
    const TrackerEvent& event = events.events[i];
    if (event.kind == EventKind::callEnd) ends[static_cast<std::uint16_t>(numberOf(event, "channel"))].push_back(i);
  }
  return ends;
}

TEST_F(SceneEventsTest, CallsStillOpenWhenTheInputOrTheProgramEndsOrTheSiteChangesEndThenOnce) {
  struct Cut {
    const char* name;
    std::uint16_t nextSite;  // the site after the scene's; demoSite: none
    double nextSeconds;
    bool inputEnds;
    const char* reason;
  };
  const Cut cuts[] = {
      {"input end", demoSite, 0, true, "input_end"},
      {"site change", 6, 0.5, true, "site_change"},
      {"program end", demoSite, 0, false, "program_end"},
  };
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(cut.name);
    events.events.clear();
    events.seconds.clear();
    events.sites.clear();
    follow(demoThen(cut.nextSite, cut.nextSeconds), cut.inputEnds);
    std::map<std::uint16_t, std::vector<std::size_t>> ends = callEnds(events);
    ASSERT_EQ(ends.size(), demoCalls.size());
    std::vector<std::string> kinds = events.kindNames();
    auto nextSite = std::find(kinds.begin(), kinds.end(), "site_confirmed") + 1;
    nextSite = std::find(nextSite, kinds.end(), "site_confirmed");
    ASSERT_EQ(nextSite != kinds.end(), cut.nextSite != demoSite);
    for (const SceneCall& call : demoCalls) {
      SCOPED_TRACE("channel " + std::to_string(call.channel));
      ASSERT_EQ(ends[call.channel].size(), 1u);
      std::size_t at = ends[call.channel][0];
      const TrackerEvent& end = events.events[at];
      SCOPED_TRACE(testing::fieldsText(end));
      EXPECT_EQ(textOf(end, "reason"), cut.reason);
      EXPECT_EQ(numberOf(end, "target"), call.target);
      EXPECT_EQ(events.sites[at], demoSite) << "told as the scene's site's";
      if (cut.nextSite != demoSite) {
        EXPECT_LT(at, static_cast<std::size_t>(nextSite - kinds.begin())) << "ended before the next site is told";
      }
      std::int64_t durationMs = numberOf(end, "duration_ms");
      EXPECT_GE(durationMs, (demoSeconds - 1.5) * 1000);
      EXPECT_LE(durationMs, (demoSeconds + cut.nextSeconds + 0.5) * 1000);
    }
  }
}

TEST_F(SceneEventsTest, EveryCallOfTheSceneStartsOnItsChannelWithItsPartiesAndEndsOnce) {
  follow(demoThenQuiet());
  std::map<std::uint16_t, std::vector<std::size_t>> starts, ends;
  for (std::size_t i = 0; i < events.events.size(); ++i) {
    const TrackerEvent& event = events.events[i];
    auto channel = static_cast<std::uint16_t>(numberOf(event, "channel"));
    if (event.kind == EventKind::callStart) starts[channel].push_back(i);
    if (event.kind == EventKind::callEnd) ends[channel].push_back(i);
  }
  ASSERT_EQ(starts.size(), demoCalls.size()) << "calls on other channels than the scene's";
  for (const SceneCall& call : demoCalls) {
    SCOPED_TRACE("channel " + std::to_string(call.channel));
    ASSERT_EQ(starts[call.channel].size(), 1u);
    ASSERT_EQ(ends[call.channel].size(), 1u);
    const TrackerEvent& start = events.events[starts[call.channel][0]];
    const TrackerEvent& end = events.events[ends[call.channel][0]];
    SCOPED_TRACE(testing::fieldsText(start) + "\n" + testing::fieldsText(end));
    EXPECT_EQ(textOf(start, "kind"), call.kind);
    EXPECT_EQ(testing::flagOf(start, "patch"), call.patch);
    EXPECT_FALSE(testing::flagOf(start, "emergency"));
    EXPECT_EQ(numberOf(start, "target"), call.target);
    EXPECT_EQ(textOf(start, "target_title"), call.targetTitle);
    EXPECT_EQ(numberOf(start, "caller"), call.caller);
    EXPECT_EQ(textOf(start, "caller_title"), call.callerTitle);
    EXPECT_EQ(textOf(start, "target_afs"), call.targetAfs);
    EXPECT_EQ(numberOf(end, "target"), call.target);
    EXPECT_EQ(textOf(end, "target_afs"), call.targetAfs);
    // A radio called by a radio has no AFS form.
    const bool groupTarget = call.kind != "individual" && call.kind != "interconnect";
    EXPECT_EQ(textOf(start, "target_afs").empty(), !groupTarget);
    EXPECT_EQ(textOf(end, "target_afs"), textOf(start, "target_afs"));
    EXPECT_EQ(textOf(end, "reason"), "ended");
    // Assigned through the whole scene, each call ends once the assignments
    // stop, within one periodic refresh and the channel's hang time.
    EXPECT_GE(events.seconds[ends[call.channel][0]], demoSeconds);
    std::int64_t durationMs = numberOf(end, "duration_ms");
    EXPECT_GE(durationMs, (demoSeconds - 1.5) * 1000);
    EXPECT_LE(durationMs, (demoSeconds + 5) * 1000);
  }
}

TEST_F(SceneEventsTest, TheSiteItsChannelsAffiliationsPatchesAndDecoderStateAreTold) {
  follow(demoThenQuiet());
  ASSERT_FALSE(events.events.empty());
  std::vector<std::string> kinds = events.kindNames();
  auto first = std::find_if(kinds.begin(), kinds.end(), [](const std::string& k) { return k != "decoder_state"; });
  ASSERT_NE(first, kinds.end());
  EXPECT_EQ(*first, "site_confirmed") << "nothing of the start-up placeholder is told";
  const TrackerEvent& site = events.events[static_cast<std::size_t>(first - kinds.begin())];
  EXPECT_EQ(numberOf(site, "site"), demoSite);
  EXPECT_EQ(textOf(site, "title"), "Demo County Site");
  EXPECT_EQ(textOf(site, "description"), "E-GE");

  std::vector<TrackerEvent> control = events.ofKind(EventKind::controlChannel);
  ASSERT_EQ(control.size(), 1u);
  EXPECT_EQ(numberOf(control[0], "channel"), demoControlChannel);
  std::set<std::int64_t> learned;
  for (const TrackerEvent& event : events.ofKind(EventKind::channelLearned)) learned.insert(numberOf(event, "channel"));
  EXPECT_EQ(learned, (std::set<std::int64_t>{2, 3, 4, 6})) << "channel 1 is in the site's file";

  std::vector<TrackerEvent> affiliations = events.ofKind(EventKind::affiliation);
  // The scene repeats it every 0.42 s for 6.5 s: told once, and once more only 5 s later.
  ASSERT_GE(affiliations.size(), 1u);
  EXPECT_LE(affiliations.size(), 2u) << "a repeat within 5 s is not told again";
  for (const TrackerEvent& affiliation : affiliations) {
    EXPECT_EQ(numberOf(affiliation, "radio"), 4321);
    EXPECT_EQ(numberOf(affiliation, "group"), 201);
    EXPECT_EQ(textOf(affiliation, "group_title"), "Police North");
    EXPECT_EQ(textOf(affiliation, "group_afs"), "01-091");
    EXPECT_EQ(eventField(affiliation, "radio_afs"), nullptr) << "a radio has no AFS form";
  }

  std::set<std::int64_t> patchGroups;
  for (EventKind kind : {EventKind::patchCreated, EventKind::patchGroupAdded}) {
    for (const TrackerEvent& event : events.ofKind(kind)) {
      EXPECT_EQ(numberOf(event, "patch"), 400);
      EXPECT_EQ(textOf(event, "patch_afs"), "03-020");
      patchGroups.insert(numberOf(event, "group"));
    }
  }
  EXPECT_TRUE(patchGroups.count(100) && patchGroups.count(305)) << patchGroups.size();

  std::vector<TrackerEvent> states = events.ofKind(EventKind::decoderState);
  ASSERT_GE(states.size(), 3u) << "one at each refresh, every 5 s of the recording";
  const TrackerEvent& last = states.back();
  EXPECT_EQ(numberOf(last, "quality"), 100);
  EXPECT_EQ(numberOf(last, "bad_messages"), 0);
  EXPECT_GT(numberOf(last, "good_messages"), 900);
  EXPECT_TRUE(testing::flagOf(last, "mask_decided"));
  EXPECT_EQ(numberOf(last, "events_dropped"), 3) << "the output's count";
  EXPECT_EQ(testing::undocumentedFields(events.events), std::set<std::string>{}) << "in the README's events table";
}

}  // namespace
}  // namespace zembrix
