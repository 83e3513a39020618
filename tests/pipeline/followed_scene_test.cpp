// A generated scene end to end: its audio through the capture path (slicer,
// virtual PC, capture ring, decoder) and the followed system onto the screen
// grid and into the system's files, each compared with what the scene sends.
#include "pipeline/recording_follower.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "doubles/audio_scripted_source.h"
#include "doubles/ids_test_files.h"
#include "doubles/ui_screen_test.h"
#include "pipeline/audio_decoding.h"
#include "platform/common/notices.h"
#include "platform/common/screen_map.h"
#include "synth/audio_synth.h"
#include "synth/frame_synth.h"
#include "synth/scenes.h"

namespace zembrix {
namespace {

template <class... Args>
std::string formatted(const char* format, Args... args) {
  char text[120];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

std::string hexId(std::uint16_t id) { return formatted("#%04X", id); }

// What a site sends, read from its message words by the protocol's layout:
// who is on which channel, who called or joined which group, which patches.
struct SceneContent {
  std::uint16_t site = 0;
  std::uint16_t controlChannel = 0;
  std::map<std::uint16_t, std::uint16_t> lastGroupOn;  // channel: group or patch of its last group call
  std::map<std::uint16_t, std::set<std::uint16_t>> radiosOn;  // channel: radios of its individual calls
  std::vector<std::pair<std::uint16_t, std::uint16_t>> heardWith;  // (radio, group): callers, affiliations
  std::set<std::pair<std::uint16_t, std::uint16_t>> affiliations;
  std::set<std::uint16_t> groups, radios, patches;

  std::set<std::uint16_t> callChannels() const {
    std::set<std::uint16_t> channels;
    for (const auto& [channel, group] : lastGroupOn) channels.insert(channel);
    for (const auto& [channel, radios] : radiosOn) channels.insert(channel);
    return channels;
  }
  std::set<std::uint16_t> channels() const {
    std::set<std::uint16_t> all = callChannels();
    all.insert(controlChannel);
    return all;
  }
};

SceneContent contentOf(const std::vector<SynthFrame>& frames) {
  SceneContent c;
  std::vector<std::uint32_t> words;
  for (const SynthFrame& frame : frames) words.insert(words.end(), {frame.first, frame.second});
  auto groupCall = [&c](std::uint16_t channel, std::uint16_t group) {
    c.lastGroupOn[channel] = group;
    c.groups.insert(group);
  };
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::uint32_t w = words[i];
    const auto bits = [w](int high, int low) {
      return static_cast<std::uint16_t>((w >> low) & ((1u << (high - low + 1)) - 1));
    };
    if ((w & 0x08000000) == 0) {  // a group call with its caller, in two messages
      if (i + 1 == words.size()) break;
      const std::uint32_t second = words[++i];
      const auto caller = static_cast<std::uint16_t>(bits(24, 19) << 8 | ((second >> 17) & 0xFF));
      groupCall(bits(16, 12), bits(10, 0));
      c.radios.insert(caller);
      c.heardWith.emplace_back(caller, bits(10, 0));
    } else if ((w & 0x0FC00000) == 0x0F000000) {  // a patch: the patch ID is its first group
      c.patches.insert(bits(21, 11));
      c.groups.insert({bits(21, 11), bits(10, 0)});
    } else if (bits(27, 19) == 0x1FA) {
      c.site = bits(5, 0);
      c.controlChannel = bits(16, 12);
    } else if ((w & 0x0FC00000) == 0x0F400000 || ((w & 0x0FC00000) == 0x0EC00000 && (w & 0x4000))) {
      c.radiosOn[bits(19, 15)].insert(bits(13, 0));
      c.radios.insert(bits(13, 0));
    } else if ((w & 0x0FC00000) == 0x0EC00000) {
      groupCall(bits(19, 15), bits(10, 0));
    } else if ((w & 0x0E000000) == 0x0C000000) {
      c.affiliations.emplace(bits(13, 0), bits(24, 14));
      c.heardWith.emplace_back(bits(13, 0), bits(24, 14));
      c.radios.insert(bits(13, 0));
      c.groups.insert(bits(24, 14));
    }
  }
  return c;
}

// The files the site's system finds before it starts: a title and the logging
// of affiliations (both places) in its system file, with channel 1's
// frequency; two group titles.
constexpr const char* siteTitle = "Demo County Site";
constexpr const char* controlFrequency = "851.0125";
const std::map<std::uint16_t, std::string> groupTitles{{100, "Fire Dispatch"}, {201, "Police North"}};

std::string groupFileText() {
  std::string text = ";VER=3\n";
  for (const auto& [id, title] : groupTitles) text += formatted("%04x,0,0,\"%s\",0,0,0\n", id, title.c_str());
  return text;
}

// The title an unnamed radio takes from the last named group it was heard with.
std::map<std::uint16_t, std::string> autoTitles(const SceneContent& scene) {
  std::map<std::uint16_t, std::string> titles;
  for (const auto& [radio, group] : scene.heardWith) {
    auto named = groupTitles.find(group);
    if (named != groupTitles.end()) titles[radio] = ("[" + hexId(group) + "]" + named->second).substr(0, 25);
  }
  return titles;
}

std::string padded(const std::string& text, int width) { return formatted("%-*.*s", width, width, text.c_str()); }

std::string frequencyTextOf(std::uint16_t channel, const SceneContent& scene) {
  return channel == scene.controlChannel ? controlFrequency : formatted("0x%03hx   ", channel);
}

std::string flagsOf(std::uint16_t channel, const SceneContent& scene) {
  return std::string(" ") + (channel == scene.controlChannel ? 'd' : ' ') +
         (scene.callChannels().count(channel) ? 'v' : ' ');
}

// The IDs of an ID file's record lines, with their titles.
std::map<std::uint16_t, std::string> idFileRecords(const std::string& text) {
  std::map<std::uint16_t, std::string> records;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    unsigned id = 0;
    char title[64] = "";
    if (line.empty() || line[0] == ';' || std::sscanf(line.c_str(), "%x,%*u,%*u,\"%63[^\"]\"", &id, title) != 2)
      continue;
    records[static_cast<std::uint16_t>(id)] = title;
  }
  return records;
}

template <class Map>
std::set<std::uint16_t> keysOf(const Map& map) {
  std::set<std::uint16_t> keys;
  for (const auto& [key, value] : map) keys.insert(key);
  return keys;
}

bool rowHasCall(int row) { return screen().rowText(row)[2] == 'v'; }

class FollowedSceneTest : public testing::ScreenTest, public ::testing::WithParamInterface<SiteKind> {
 protected:
  std::string siteFile(const SceneContent& scene, const char* suffix) const {
    return formatted("%04x", scene.site) + suffix;
  }

  void writeSiteFiles(const SceneContent& scene, const std::string& disposition = "ab") {
    dir.write(siteFile(scene, "Sys.txt"), std::string(siteTitle) + "\nPLAN=8\nDISPOSITION=" + disposition + "\n   " +
                                              controlFrequency + formatted(",%x\n", scene.controlChannel));
    dir.write(siteFile(scene, "Grp.txt"), groupFileText());
  }

  // The frames as a 48 kHz recording with a little noise, offset and clock
  // error, through the decode session into the follower; `observe` looks on
  // before each message reaches the follower.
  void follow(const std::vector<SynthFrame>& frames, SiteKind site,
              const std::function<void(const RecordingFollower&)>& observe = {}) {
    AudioSynthOptions audio;
    audio.snrDb = 20;
    audio.dcOffset = 0.05;
    audio.clockErrorPpm = 60;
    auto source = std::make_unique<testing::ScriptedAudioSource>(synthAudio(synthFrameBits(frames, site), audio),
                                                                 audio.sampleRateHz);
    follower = std::make_unique<RecordingFollower>(dir.folder(), MaskMode::automatic, IdsStateTest::recordNow);
    AudioDecodeSession session(std::move(source), AudioDecodeOptions{"", 9600, 48000, false, MaskMode::automatic},
                               [this, &observe](const TimedMessage& timed) {
                                 if (observe) observe(*follower);
                                 follower->accept(timed);
                               });
    ASSERT_EQ(session.error(), "");
    session.run();
    ASSERT_EQ(session.badMessages(), 0u);
    summary = follower->summary();
    rows = screenRows();
    follower->finish();
  }

  static std::vector<std::string> screenRows() {
    std::vector<std::string> text;
    for (int row = 1; row <= layout::responseRow; ++row) text.push_back(screen().rowText(row));
    return text;
  }
  const std::string& row(int number) const { return rows[static_cast<std::size_t>(number - 1)]; }

  testing::IdsTempDir dir;
  std::unique_ptr<RecordingFollower> follower;
  std::optional<FollowedSystemSummary> summary;
  std::vector<std::string> rows;  // the screen at the end of the input, before the exit path
};

// Long enough for an affiliation heard while the placeholder was current to
// reach the site's system: a repeat within 5 s is ignored.
constexpr double demoSeconds = 6.5;

std::vector<SynthFrame> demoFrames(double seconds) {
  const SynthScene* scene = findScene("demo");
  std::vector<SynthFrame> frames;
  if (scene) frames = framesForSeconds(scene->frames, seconds, 9600);
  appendClosingFrames(frames);
  return frames;
}

TEST_P(FollowedSceneTest, ScreenShowsTheSiteItsChannelsTheirCallsAndTheAffiliation) {
  const std::vector<SynthFrame> frames = demoFrames(demoSeconds);
  const SceneContent scene = contentOf(frames);
  writeSiteFiles(scene);
  follow(frames, GetParam());
  ASSERT_FALSE(rows.empty());

  EXPECT_EQ(row(layout::systemRow).substr(layout::systemIdColumn - 1, 4), formatted("%04x", scene.site));
  EXPECT_EQ(row(layout::systemRow).substr(layout::systemTitleColumn - 1, 16), siteTitle);

  const std::set<std::uint16_t> channels = scene.channels();
  const std::map<std::uint16_t, std::string> titles = autoTitles(scene);
  int rowNumber = layout::firstChannelRow;
  for (std::uint16_t channel : channels) {
    const std::string& text = row(rowNumber++);
    SCOPED_TRACE("channel " + std::to_string(channel) + ": " + text);
    EXPECT_EQ(text.substr(0, 11), flagsOf(channel, scene) + frequencyTextOf(channel, scene));
    if (auto group = scene.lastGroupOn.find(channel); group != scene.lastGroupOn.end()) {
      const bool patch = scene.patches.count(group->second) > 0;
      auto title = groupTitles.find(group->second);
      std::string target = patch ? "Patch=" + hexId(group->second) : hexId(group->second);
      if (title != groupTitles.end()) target = padded(title->second, 25) + " " + target;
      EXPECT_NE(text.find(target), std::string::npos) << "wanted " << target;
    }
    if (auto radios = scene.radiosOn.find(channel); radios != scene.radiosOn.end()) {
      for (std::uint16_t radio : radios->second) {
        EXPECT_NE(text.find(formatted("%04X", radio)), std::string::npos) << "radio " << radio;
      }
    }
  }
  EXPECT_NE(row(rowNumber).find(layout::detailLogTitle), std::string::npos) << "no other channel: " << row(rowNumber);

  ASSERT_FALSE(scene.affiliations.empty());
  for (const auto& [radio, group] : scene.affiliations) {
    const std::string line = formatted("%25s", titles.at(radio).c_str()) + " " + hexId(radio) + " Af-> " +
                             hexId(group) + " " + groupTitles.at(group);
    bool shown = false;
    for (int logRow = rowNumber + 1; logRow <= layout::lastLogRow; ++logRow) {
      shown |= row(logRow).find(line) != std::string::npos;
    }
    EXPECT_TRUE(shown) << "not in the detail log: " << line;
    const std::string pageLog = dir.read(siteFile(scene, "Page.txt"));
    EXPECT_EQ(pageLog.rfind("Nov 14 22:13:2", 0), 0u) << pageLog;
    EXPECT_NE(pageLog.find("  " + line), std::string::npos) << pageLog;
  }
}

TEST_P(FollowedSceneTest, ExitPathSavesTheSceneInTheSiteFiles) {
  const std::vector<SynthFrame> frames = demoFrames(demoSeconds);
  const SceneContent scene = contentOf(frames);
  writeSiteFiles(scene);
  follow(frames, GetParam());
  ASSERT_TRUE(summary);
  EXPECT_TRUE(summary->siteConfirmed);
  EXPECT_EQ(summary->systemId, scene.site);

  const std::map<std::uint16_t, std::string> groups = idFileRecords(dir.read(siteFile(scene, "Grp.txt")));
  EXPECT_EQ(keysOf(groups), scene.groups);
  for (const auto& [id, title] : groupTitles) EXPECT_EQ(groups.count(id) ? groups.at(id) : "", title);
  EXPECT_EQ(dir.read(siteFile(scene, "Grp.bak")), groupFileText()) << "the file as it was, kept";

  const std::map<std::uint16_t, std::string> radios = idFileRecords(dir.read(siteFile(scene, "Ids.txt")));
  EXPECT_EQ(keysOf(radios), scene.radios);
  const std::map<std::uint16_t, std::string> titles = autoTitles(scene);
  ASSERT_FALSE(titles.empty());
  for (const auto& [id, title] : titles) EXPECT_EQ(radios.count(id) ? radios.at(id) : "", title) << "radio " << id;

  EXPECT_EQ(keysOf(idFileRecords(dir.read(siteFile(scene, "Ptch.txt")))), scene.patches);

  std::istringstream systemFile(dir.read(siteFile(scene, "Sys.txt")));
  std::string line;
  std::getline(systemFile, line);
  EXPECT_EQ(line, siteTitle);
  std::vector<std::string> channelLines;
  while (std::getline(systemFile, line)) {
    if (line.find(',') != std::string::npos) channelLines.push_back(line.substr(0, line.find(',', 12) + 1));
  }
  std::vector<std::string> expected;
  for (std::uint16_t channel : scene.channels()) {
    expected.push_back(flagsOf(channel, scene) + frequencyTextOf(channel, scene) + formatted(",%x,", channel));
  }
  EXPECT_EQ(channelLines, expected);
  EXPECT_FALSE(dir.exists("1234Grp.txt")) << "the placeholder is not saved when the site replaces it";
}

// A whole pass of the demo and the start of the next: the patch forms, its
// announcements stop until it expires and then form it again; the emergency
// and the interconnect call stand on their channels with their call types.
TEST_P(FollowedSceneTest, DemoPatchFormsExpiresAndFormsAgainBesideAnEmergencyAndAnInterconnect) {
  const SynthScene* demo = findScene("demo");
  ASSERT_NE(demo, nullptr);
  const double onePassSeconds = demo->frames.size() * synthFrameLength / 9600.0;
  const std::vector<SynthFrame> frames = demoFrames(onePassSeconds + 1.0);
  const SceneContent scene = contentOf(frames);
  writeSiteFiles(scene, "abpb");  // patch events in the page log too
  follow(frames, GetParam());
  ASSERT_FALSE(rows.empty());

  const std::string pageLog = dir.read(siteFile(scene, "Page.txt"));
  const std::size_t formed = pageLog.find("New Patch id #0190");
  const std::size_t expired = pageLog.find("patch id #0190 not present.");
  const std::size_t formedAgain = pageLog.find("Add2Patch id #0190", expired == std::string::npos ? 0 : expired);
  EXPECT_NE(formed, std::string::npos) << pageLog;
  EXPECT_NE(expired, std::string::npos) << pageLog;
  EXPECT_LT(formed, expired);
  EXPECT_NE(formedAgain, std::string::npos) << "after expiring: " << pageLog;

  constexpr int callTypeColumn = 48;
  const std::map<std::uint16_t, std::string> callTypes{{5, "E "}, {7, "F "}};
  const std::set<std::uint16_t> channels = scene.channels();
  int rowNumber = layout::firstChannelRow;
  for (std::uint16_t channel : channels) {
    const std::string& text = row(rowNumber++);
    if (auto type = callTypes.find(channel); type != callTypes.end()) {
      EXPECT_EQ(text.substr(callTypeColumn - 1, 2), type->second) << "channel " << channel << ": " << text;
    }
  }
  EXPECT_TRUE(channels.count(5) && channels.count(7));
}

// Calls heard before the first site message, as when the receiver comes onto
// a busy control channel: until the mask is decided no call may be shown, as
// under the wrong mask they would be false ones.
TEST_P(FollowedSceneTest, NoCallIsShownBeforeTheMaskIsDecided) {
  const SynthScene* demo = findScene("demo");
  ASSERT_NE(demo, nullptr);
  std::vector<SynthFrame> frames;
  auto sendsSite = [](const SynthFrame& f) { return (f.first >> 19) == 0x1FA || (f.second >> 19) == 0x1FA; };
  // The demo's opening frames, fewer than the hold-back keeps, so that none goes on undecided.
  const std::span<const SynthFrame> opening = demo->frames.first(14);
  for (int pass = 0; pass < 3; ++pass) {
    for (const SynthFrame& frame : opening) {
      if (!sendsSite(frame)) frames.push_back(frame);
    }
  }
  const std::vector<SynthFrame> scene = demoFrames(2.0);
  frames.insert(frames.end(), scene.begin(), scene.end());

  int undecided = 0;
  int showingCalls = 0;
  follow(frames, GetParam(), [&](const RecordingFollower& f) {
    if (f.holdBack().maskDecided()) return;
    ++undecided;
    for (int row = layout::firstChannelRow; row < layout::firstChannelRow + layout::maxChannels; ++row) {
      showingCalls += rowHasCall(row);
    }
  });
  EXPECT_GT(undecided, 50) << "the calls before the first site message came while undecided";
  EXPECT_EQ(showingCalls, 0);
  ASSERT_TRUE(summary);
  const std::set<std::uint16_t> channels(summary->channels.begin(), summary->channels.end());
  EXPECT_EQ(channels, contentOf(frames).channels()) << "and then the calls of the site";
}

INSTANTIATE_TEST_SUITE_P(Sites, FollowedSceneTest, ::testing::Values(SiteKind::standard, SiteKind::esk),
                         [](const ::testing::TestParamInfo<SiteKind>& info) {
                           return info.param == SiteKind::esk ? "Esk" : "Standard";
                         });

}  // namespace
}  // namespace zembrix
