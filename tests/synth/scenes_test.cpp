#include "synth/scenes.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "decode/control_channel_decoder.h"
#include "platform/common/settings.h"
#include "platform/pc/text_screen.h"
#include "synth/edge_synth.h"

namespace zembrix {
namespace {

using Kind = SceneMessageKind;

// The message kinds as the dispatcher tells them apart, tested in its order.
std::optional<Kind> singleKindOf(std::uint32_t word) {
  if ((word & 0x0FC00000) == 0x0F000000) return Kind::patch;
  if ((word >> 19) == 0x1FA) return Kind::site;
  if ((word >> 20) == 0xFC) return Kind::idle;
  if ((word & 0x0FC00000) == 0x0F400000) return Kind::individualCall;
  if ((word & 0x0FC00000) == 0x0EC00000 && ((word >> 15) & 0x1F) <= 27) {
    return (word & 0x4000) ? Kind::individualCall : Kind::groupAssignment;
  }
  if ((word & 0x0E000000) == 0x0C000000) return Kind::affiliation;
  return std::nullopt;
}

// The kinds in a message sequence; a message of no known kind, or a caller
// half without its matching partner, is reported as a failure.
std::set<Kind> kindsIn(const std::vector<std::uint32_t>& words) {
  std::set<Kind> kinds;
  bool haveHalf = false;
  std::uint32_t half = 0;
  for (std::uint32_t word : words) {
    if ((word & 0x08000000) == 0) {
      if (!haveHalf) {
        half = word;
        haveHalf = true;
        continue;
      }
      EXPECT_EQ(half >> 25, word >> 25) << std::hex << word;
      EXPECT_EQ((half >> 12) & 0x1F, (word >> 12) & 0x1F) << "channel of " << std::hex << word;
      EXPECT_EQ(half & 0x7FF, word & 0x7FF) << "group of " << std::hex << word;
      kinds.insert(Kind::callerCall);
      haveHalf = false;
      continue;
    }
    if (haveHalf) ADD_FAILURE() << "caller half " << std::hex << half << " without its partner";
    haveHalf = false;
    const std::optional<Kind> kind = singleKindOf(word);
    EXPECT_TRUE(kind) << "no known kind: " << std::hex << word;
    if (kind) kinds.insert(*kind);
  }
  EXPECT_FALSE(haveHalf) << "sequence ends in a caller half";
  return kinds;
}

// An extended-addressing scene's kinds, one a frame, by the first message's
// bits 27..23 and, under 11111, bits 22..19.
std::set<Kind> extendedKindsIn(const std::vector<std::uint32_t>& words) {
  std::set<Kind> kinds;
  for (std::size_t i = 0; i + 1 < words.size(); i += 2) {
    const std::uint32_t first = words[i];
    const std::uint32_t second = words[i + 1];
    switch (first >> 23) {
      case 0x03: case 0x06: kinds.insert(Kind::extendedGroupCall); continue;
      case 0x10: kinds.insert(Kind::extendedIndividualCall); continue;
      case 0x1F: break;
      default: ADD_FAILURE() << "no known kind: " << std::hex << first; continue;
    }
    switch ((first >> 19) & 0xF) {
      case 0xA:
        EXPECT_EQ(first, second) << "site message in both halves";
        kinds.insert(Kind::extendedSite);
        break;
      case 0x8: kinds.insert(Kind::extendedControlChannel); break;
      case 0xC: kinds.insert(Kind::extendedPatch); break;
      case 0x7: kinds.insert(Kind::extendedUnitEnable); break;
      default: ADD_FAILURE() << "no known kind: " << std::hex << first;
    }
  }
  return kinds;
}

class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings().reset();
    screen().clear();
  }
  void TearDown() override { settings().reset(); }
};

// Each scene through the decoder: every word comes through good and in order,
// and the scene sends exactly the kinds it claims.
TEST_F(SceneTest, ScenesDecodeToTheKindsTheyClaim) {
  constexpr std::size_t startUpMessages = 3;  // handed over at the decoder's first sync
  ASSERT_FALSE(synthScenes().empty());
  for (const SynthScene& scene : synthScenes()) {
    for (SiteKind site : {SiteKind::standard, SiteKind::esk}) {
      SCOPED_TRACE(std::string(scene.name) + (site == SiteKind::esk ? " on an ESK site" : ""));
      std::vector<SynthFrame> frames(scene.frames.begin(), scene.frames.end());
      appendClosingFrames(frames);
      std::vector<ControlMessage> received;
      ControlChannelDecoder decoder(
          9600, [&received](const ControlMessage& m) { received.push_back(m); },
          site == SiteKind::esk ? MaskMode::esk : MaskMode::none);
      for (std::uint16_t sample : synthEdgeSamples(synthFrameBits(frames, site), {})) decoder.processSample(sample);

      std::vector<std::uint32_t> sent;
      for (const SynthFrame& frame : scene.frames) sent.insert(sent.end(), {frame.first, frame.second});
      ASSERT_GE(received.size(), startUpMessages + sent.size());
      std::vector<std::uint32_t> words;
      for (std::size_t i = startUpMessages; i < startUpMessages + sent.size(); ++i) {
        EXPECT_FALSE(received[i].hasErrors) << "message " << i;
        words.push_back(received[i].word);
      }
      EXPECT_EQ(words, sent);
      EXPECT_EQ(scene.extended ? extendedKindsIn(words) : kindsIn(words),
                std::set<Kind>(scene.kinds.begin(), scene.kinds.end()));
    }
  }
}

TEST(SceneLookupTest, EveryListedSceneIsFoundByItsName) {
  for (const SynthScene& scene : synthScenes()) EXPECT_EQ(findScene(scene.name), &scene);
  EXPECT_EQ(findScene("no such scene"), nullptr);
}

struct RepeatCase {
  std::size_t contentFrames;
  double seconds;
  int bitRate;
  std::size_t expectedFrames;
};

class FramesForSecondsTest : public ::testing::TestWithParam<RepeatCase> {};

TEST_P(FramesForSecondsTest, RepeatsTheContentInOrderToFillTheTime) {
  const RepeatCase& c = GetParam();
  std::vector<SynthFrame> content;
  for (std::uint32_t i = 0; i < c.contentFrames; ++i) content.push_back({i, 0x100 + i});
  const std::vector<SynthFrame> frames = framesForSeconds(content, c.seconds, c.bitRate);
  ASSERT_EQ(frames.size(), c.expectedFrames);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].first, i % c.contentFrames);
    EXPECT_EQ(frames[i].second, 0x100 + i % c.contentFrames);
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, FramesForSecondsTest,
                         ::testing::Values(RepeatCase{5, 0, 9600, 5},       // one pass at least
                                           RepeatCase{5, 0.1, 9600, 5},     // 3.3 frames: the pass
                                           RepeatCase{5, 1, 9600, 34},      // 33.3 frames, rounded up
                                           RepeatCase{5, 1, 4800, 17},      // 16.7
                                           RepeatCase{7, 0.03, 9600, 7},    // exactly one frame
                                           RepeatCase{1, 2.97, 9600, 99})); // exactly 99 frames

TEST(FramesForSecondsTest, NoContentGivesNoFrames) { EXPECT_TRUE(framesForSeconds({}, 5, 9600).empty()); }

}  // namespace
}  // namespace zembrix
