// Extended-addressing sites end to end: generated audio through the decode
// session and the recording's follower into the screen, the ID files and the
// events; standard recordings and scenes stay standard; a site that changes
// its layout mid-stream shows no call under the other layout.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "decode/edacs_testdata.h"
#include "doubles/audio_scripted_source.h"
#include "doubles/follower_event_sink.h"
#include "doubles/ids_test_files.h"
#include "doubles/recording_event_sink.h"
#include "doubles/ui_screen_test.h"
#include "pipeline/audio_decoding.h"
#include "pipeline/recording_follower.h"
#include "platform/common/notices.h"
#include "platform/devices/audio_source.h"
#include "platform/pc/text_screen.h"
#include "synth/audio_synth.h"
#include "synth/frame_synth.h"
#include "synth/message_words.h"
#include "synth/scenes.h"

namespace zembrix {
namespace {

using testing::numberOf;
using testing::textOf;

constexpr std::uint32_t startTime = 1700000000;

class ExtendedSceneTest : public testing::ScreenTest {
 protected:
  void TearDown() override {
    takeNotices();
    ScreenTest::TearDown();
  }

  void follow(std::unique_ptr<AudioSource> source) {
    recording.emplace(dir.folder(), MaskMode::automatic, startTime);
    follower = &*recording;
    recording->sendEventsTo(&events);
    AudioDecodeSession session(std::move(source), AudioDecodeOptions{"", 9600, 48000, false, MaskMode::automatic},
                               [this](const TimedMessage& timed) { recording->accept(timed); });
    ASSERT_EQ(session.error(), "");
    session.run();
  }
  void follow(const std::vector<SynthFrame>& frames, SiteKind site) {
    AudioSynthOptions audio;
    audio.snrDb = 20;
    follow(std::make_unique<testing::ScriptedAudioSource>(synthAudio(synthFrameBits(frames, site), audio),
                                                          audio.sampleRateHz));
  }
  void finish() {
    recording->finish();
    recording.reset();
    follower = nullptr;
  }

  testing::IdsTempDir dir;
  const RecordingFollower* follower = nullptr;
  testing::FollowerEventSink events{follower, startTime};
  std::optional<RecordingFollower> recording;
};

std::vector<SynthFrame> sceneFor(const char* name, double seconds) {
  return framesForSeconds(findScene(name)->frames, seconds, 9600);
}

// A call as call_start tells it: channel, target, caller, digital, patch.
using CallSeen = std::tuple<std::int64_t, std::int64_t, std::int64_t, bool, bool>;

std::set<CallSeen> callsOf(const std::vector<TrackerEvent>& starts) {
  std::set<CallSeen> calls;
  for (const TrackerEvent& start : starts)
    calls.insert({numberOf(start, "channel"), numberOf(start, "target"), numberOf(start, "caller"),
                  testing::flagOf(start, "digital"), testing::flagOf(start, "patch")});
  return calls;
}

// The EA scene's calls. An individual call names the later message's radio,
// the caller, first, as a standard site's does.
const std::set<CallSeen> eaCalls{
    {5, 84, 199670, true, false},
    {3, 1123, 271985, false, false},
    {4, 0x54321, 0x12345, false, false},
    {6, 400, 0xABCDE, true, true},
};

TEST_F(ExtendedSceneTest, EaSceneReachesTheScreenTheFilesAndTheEventsOnEitherMask) {
  for (SiteKind site : {SiteKind::esk, SiteKind::standard}) {
    SCOPED_TRACE(site == SiteKind::esk ? "ESK" : "no mask");
    events.events.clear();
    events.sites.clear();
    events.seconds.clear();
    // Radios' doings (Aff) go to the detail log.
    dir.write("00f3Sys.txt", "Site 243\nPLAN=8\nDISPOSITION=as\n 851.3750,1\n 851.8000,2\n 855.9875,3\n 858.4875,4\n 852.3125,5\n"
                             " 852.5000,6\n");
    std::vector<SynthFrame> frames = sceneFor("ea", 4);
    appendClosingFrames(frames);
    follow(frames, site);
    ASSERT_NE(follower->system(), nullptr);
    EXPECT_EQ(follower->dispatcher().currentSiteId(), 243);
    EXPECT_TRUE(follower->addressing().decided());
    EXPECT_TRUE(follower->addressing().extended());
    EXPECT_TRUE(follower->system()->extendedAddressing);

    // The screen: 20-bit callers in five hex digits, the radio called by
    // another in the target column.
    std::string rows;
    for (int row = 1; row <= TextScreen::maxRows; ++row) rows += screen().rowText(row) + "\n";
    EXPECT_NE(rows.find("#0054 Gd30BF6 ?"), std::string::npos) << rows;
    EXPECT_NE(rows.find("#0463 G 42671 ?"), std::string::npos) << rows;
    EXPECT_NE(rows.find("#54321 I 12345 ?"), std::string::npos) << rows;
    EXPECT_NE(rows.find("Patch=#0190 PdABCDE"), std::string::npos) << rows;
    EXPECT_NE(rows.find("Temporary Disable"), std::string::npos) << "the detail log: " << rows;

    const std::vector<TrackerEvent> confirmed = events.ofKind(EventKind::siteConfirmed);
    ASSERT_EQ(confirmed.size(), 1u);
    EXPECT_EQ(numberOf(confirmed[0], "site"), 243);
    const std::vector<TrackerEvent> control = events.ofKind(EventKind::controlChannel);
    ASSERT_FALSE(control.empty());
    EXPECT_EQ(numberOf(control.front(), "channel"), 1);
    EXPECT_EQ(callsOf(events.ofKind(EventKind::callStart)), eaCalls);
    const std::vector<TrackerEvent> disables = events.ofKind(EventKind::unitEnable);
    ASSERT_FALSE(disables.empty());
    EXPECT_EQ(numberOf(disables[0], "radio"), 8391);
    EXPECT_EQ(textOf(disables[0], "action"), "temporary_disable");
    std::set<std::int64_t> patched;
    for (const TrackerEvent& added : events.ofKind(EventKind::patchGroupAdded)) patched.insert(numberOf(added, "group"));
    EXPECT_TRUE(patched.count(100) && patched.count(201));
    finish();

    // The radio file: five hex digits an ID, the 20-bit IDs whole.
    const std::string radios = dir.read("00f3Ids.txt");
    for (const char* line : {"\n020c7,", "\n12345,", "\n30bf6,", "\n42671,", "\n54321,", "\nabcde,"})
      EXPECT_NE(radios.find(line), std::string::npos) << line << " in " << radios;
    EXPECT_NE(radios.find(",199670,#30BF6,"), std::string::npos) << radios;
    EXPECT_NE(dir.read("00f3Grp.txt").find("\n0054,"), std::string::npos) << "groups keep four digits";
  }
}

// Both recordings and every standard scene, plain and ESK, stay standard:
// decided so by their site messages, with nothing left unplaced.
TEST_F(ExtendedSceneTest, StandardRecordingsAndScenesStayStandard) {
  for (const char* file : {"ledacs/derived/l_12500Hz.wav", "dsd-neo/derived/edacs_discriminator_48k.wav"}) {
    SCOPED_TRACE(file);
    const auto path = testing::edacsTestdata(file);
    ZEMBRIX_SKIP_WITHOUT(path);
    follow(openAudioSource(path.string(), AudioOptions{}).source);
    EXPECT_TRUE(follower->addressing().decided());
    EXPECT_FALSE(follower->addressing().extended());
    EXPECT_FALSE(follower->dispatcher().currentSiteExtended());
    EXPECT_EQ(follower->dispatcher().unplacedMessages(), 0u);
    EXPECT_TRUE(follower->dispatcher().currentSiteId().has_value());
    finish();
  }
  for (const SynthScene& scene : synthScenes()) {
    if (scene.extended) continue;
    for (SiteKind site : {SiteKind::standard, SiteKind::esk}) {
      SCOPED_TRACE(std::string(scene.name) + (site == SiteKind::esk ? " ESK" : ""));
      std::vector<SynthFrame> frames = sceneFor(std::string(scene.name).c_str(), 2);
      appendClosingFrames(frames);
      follow(frames, site);
      EXPECT_TRUE(follower->addressing().decided());
      EXPECT_FALSE(follower->addressing().extended());
      EXPECT_EQ(follower->dispatcher().unplacedMessages(), 0u);
      ASSERT_NE(follower->system(), nullptr);
      EXPECT_FALSE(follower->system()->extendedAddressing);
      finish();
    }
  }
}

// Site 5 (standard), then site 243 (EA), then site 5 again, on one ESK
// control channel: every call told is one of the site's own, under the site
// current when it is told. Each stretch starts with calls before its first
// site message; radio 0x31D2's call read under EA would be a digital call
// on channel 4, which site 243 has.
TEST_F(ExtendedSceneTest, SiteSwitchingLayoutsShowsNoCallUnderTheWrongOne) {
  const std::vector<SynthFrame> standardBlock{callerCallFrame(2, 100, 0x31D2),
                                              {groupAssignmentWord(3, 201), idleWord},
                                              {siteWord(5, 1), idleWord},
                                              {idleWord, idleWord}};
  const std::vector<SynthFrame> standard = framesForSeconds(standardBlock, 3, 9600);
  std::vector<SynthFrame> frames = standard;
  for (const auto& part : {sceneFor("ea", 3), standard}) frames.insert(frames.end(), part.begin(), part.end());
  appendClosingFrames(frames);
  follow(frames, SiteKind::esk);
  finish();

  std::vector<std::int64_t> sites;
  for (const TrackerEvent& confirmed : events.ofKind(EventKind::siteConfirmed))
    sites.push_back(numberOf(confirmed, "site"));
  EXPECT_EQ(sites, (std::vector<std::int64_t>{5, 243, 5}));
  const std::set<CallSeen> standardCalls{{2, 100, 0x31D2, false, false}, {3, 201, 0, false, false}};
  std::set<CallSeen> seenOnEa;
  for (std::size_t i = 0; i < events.events.size(); ++i) {
    const TrackerEvent& event = events.events[i];
    if (event.kind != EventKind::callStart && event.kind != EventKind::callerChange) continue;
    SCOPED_TRACE(testing::fieldsText(event));
    if (event.kind == EventKind::callerChange) {
      const std::int64_t caller = numberOf(event, "caller");
      EXPECT_TRUE(events.sites[i] == 243 ? caller > 0xFFFF : caller == 0x31D2) << "site " << events.sites[i];
      continue;
    }
    const CallSeen call = callsOf({event}).begin().operator*();
    if (events.sites[i] == 243) {
      EXPECT_EQ(eaCalls.count(call), 1u);
      seenOnEa.insert(call);
    } else {
      EXPECT_EQ(events.sites[i], 5);
      EXPECT_EQ(standardCalls.count(call), 1u);
    }
  }
  EXPECT_EQ(seenOnEa, eaCalls) << "the EA site's calls are all shown";
}

}  // namespace
}  // namespace zembrix
