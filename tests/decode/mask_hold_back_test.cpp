#include "decode/mask_hold_back.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode/control_channel_decoder.h"
#include "decode/dispatcher.h"
#include "doubles/recording_system.h"
#include "platform/common/settings.h"
#include "synth/edge_synth.h"
#include "synth/frame_synth.h"
#include "synth/message_words.h"
#include "synth/scenes.h"

namespace zembrix {
namespace {

using testing::RecordingSystem;
using testing::SystemJournal;

// Words as received from a standard site: its site message, an idle
// message, a group-call assignment.
constexpr std::uint32_t standardSite = 0xFD42101;
constexpr std::uint32_t idle = 0xFC40000;
constexpr std::uint32_t assignment = 0xEE180A1;

ControlMessage received(std::uint32_t raw, bool hasErrors = false) {
  return makeControlMessage(raw, hasErrors ? 1 : 0, eskMask);
}

class MaskHoldBackTest : public ::testing::Test {
 protected:
  MaskHoldBack make(MaskMode mode) {
    return MaskHoldBack(mode, [this](const ControlMessage& m) { delivered.push_back(m); });
  }
  std::vector<std::uint32_t> deliveredWords() const {
    std::vector<std::uint32_t> words;
    for (const ControlMessage& m : delivered) words.push_back(m.word);
    return words;
  }
  std::vector<ControlMessage> delivered;
};

TEST_F(MaskHoldBackTest, FixedMasksPassEveryMessageOnAtOnce) {
  for (MaskMode mode : {MaskMode::esk, MaskMode::none}) {
    delivered.clear();
    MaskHoldBack holdBack = make(mode);
    EXPECT_FALSE(holdBack.holding());
    holdBack.accept(received(assignment));
    const std::uint32_t mask = mode == MaskMode::esk ? eskMask : noMask;
    EXPECT_EQ(deliveredWords(), (std::vector<std::uint32_t>{assignment ^ mask}));
  }
}

TEST_F(MaskHoldBackTest, HoldsMessagesUntilTheMaskIsDecidedThenHandsThemOnInOrder) {
  MaskHoldBack holdBack = make(MaskMode::automatic);
  holdBack.accept(received(assignment, true));
  const std::vector<std::uint32_t> sent{idle, standardSite, idle, standardSite, assignment, standardSite};
  for (std::uint32_t raw : sent) holdBack.accept(received(raw));
  EXPECT_TRUE(delivered.empty()) << "the third site message is weighed with the message after it";
  holdBack.accept(received(idle));

  std::vector<std::uint32_t> expected{assignment};
  expected.insert(expected.end(), sent.begin(), sent.end());
  expected.push_back(idle);
  EXPECT_EQ(deliveredWords(), expected) << "all under no mask";
  ASSERT_EQ(delivered.size(), 8u);
  EXPECT_TRUE(delivered[0].hasErrors);
  EXPECT_EQ(delivered[0].group, assignment & 0x7FF);
  EXPECT_FALSE(holdBack.holding());

  holdBack.accept(received(assignment));
  EXPECT_EQ(delivered.size(), 9u);
  EXPECT_EQ(delivered.back().word, assignment);
}

TEST_F(MaskHoldBackTest, WithoutADecisionTheFullQueueGoesOnUnderTheEskMask) {
  MaskHoldBack holdBack = make(MaskMode::automatic);
  for (std::size_t i = 1; i < MaskHoldBack::capacity; ++i) holdBack.accept(received(assignment));
  EXPECT_TRUE(delivered.empty());
  holdBack.accept(received(idle));
  ASSERT_EQ(delivered.size(), MaskHoldBack::capacity);
  EXPECT_EQ(delivered.front().word, assignment ^ eskMask);
  EXPECT_EQ(delivered.back().word, idle ^ eskMask);
  EXPECT_FALSE(holdBack.maskDecided());

  // Later site messages still decide; messages go on as they come.
  for (std::uint32_t raw : {standardSite, idle, standardSite, idle, standardSite, idle}) {
    holdBack.accept(received(raw));
  }
  EXPECT_EQ(delivered.size(), MaskHoldBack::capacity + 6);
  EXPECT_EQ(delivered.back().word, idle);
  EXPECT_TRUE(holdBack.maskDecided());
}

TEST_F(MaskHoldBackTest, EndOfInputHandsOnWhatIsHeld) {
  MaskHoldBack holdBack = make(MaskMode::automatic);
  holdBack.accept(received(assignment));
  holdBack.accept(received(idle));
  holdBack.flush();
  EXPECT_EQ(deliveredWords(), (std::vector<std::uint32_t>{assignment ^ eskMask, idle ^ eskMask}));
  holdBack.flush();
  EXPECT_EQ(delivered.size(), 2u);
}

// --- end to end: scenes through the decoder and the dispatcher ---------------

// Digital group calls, each with one half that reads as a site message under
// the other mask: the first half of callers 0x3A12 and 0x3A34, the second of
// caller 0x05E9. Calls of one group read as sightings of one site.
constexpr SynthFrame digital(SynthFrame call) { return {call.first | 1u << 26, call.second | 1u << 26}; }
constexpr SynthFrame firstHalfLikeSite = digital(callerCallFrame(3, 201, 0x3A12));
constexpr SynthFrame otherFirstHalfLikeSite = digital(callerCallFrame(3, 201, 0x3A34));
constexpr SynthFrame secondHalfLikeSite = digital(callerCallFrame(4, 305, 0x05E9));
constexpr SynthFrame siteFrame{siteWord(5, 1), idleWord};
constexpr SynthFrame digitalCallFrames[] = {
    firstHalfLikeSite, otherFirstHalfLikeSite, firstHalfLikeSite, secondHalfLikeSite, siteFrame,
    otherFirstHalfLikeSite, firstHalfLikeSite, otherFirstHalfLikeSite, secondHalfLikeSite,
    {groupAssignmentWord(3, 201, false, true), idleWord}, siteFrame,
};

std::vector<std::string> callLines(const SystemJournal& journal) { return journal.linesWith("Call"); }

struct Pipeline {
  explicit Pipeline(SystemJournal& journal)
      : dispatcher(std::make_unique<RecordingSystem>(journal, "placeholder"),
                   [&journal](std::uint16_t site, bool) {
                     return std::make_unique<RecordingSystem>(journal, "site " + std::to_string(site));
                   }) {}

  Dispatcher dispatcher;
};

// What the site means: its words dispatched as sent.
std::vector<std::string> meantCalls(const std::vector<SynthFrame>& frames) {
  SystemJournal journal;
  Pipeline reference(journal);
  for (const SynthFrame& frame : frames) {
    for (std::uint32_t word : {frame.first, frame.second}) {
      reference.dispatcher.dispatch(makeControlMessage(word ^ eskMask, 0, eskMask));
    }
  }
  return callLines(journal);
}

struct SceneCase {
  std::string name;
  std::vector<SynthFrame> content;
  SiteKind site;
};

void PrintTo(const SceneCase& c, std::ostream* out) { *out << c.name; }

class HeldBackSceneTest : public ::testing::TestWithParam<SceneCase> {
 protected:
  void SetUp() override { settings().reset(); }
  void TearDown() override { settings().reset(); }
};

TEST_P(HeldBackSceneTest, NoCallReachesTheSystemBeforeTheMaskIsDecidedAndEveryCallIsRight) {
  const SceneCase& c = GetParam();
  std::vector<SynthFrame> frames = framesForSeconds(c.content, 3.0, 9600);
  appendClosingFrames(frames);

  SystemJournal journal;
  Pipeline pipeline(journal);
  std::size_t deliveredUndecided = 0;
  std::vector<std::uint32_t> masksDelivered;
  MaskHoldBack* self = nullptr;
  MaskHoldBack holdBack(MaskMode::automatic, [&](const ControlMessage& m) {
    if (!self->maskDecided()) ++deliveredUndecided;
    masksDelivered.push_back(m.word ^ m.raw);
    pipeline.dispatcher.dispatch(m);
  });
  self = &holdBack;
  ControlChannelDecoder decoder(9600, [&](const ControlMessage& m) { holdBack.accept(m); }, MaskMode::automatic);
  for (std::uint16_t sample : synthEdgeSamples(synthFrameBits(frames, c.site), {})) decoder.processSample(sample);
  decoder.finish();
  holdBack.flush();

  const std::uint32_t siteMask = c.site == SiteKind::esk ? eskMask : noMask;
  EXPECT_EQ(deliveredUndecided, 0u);
  EXPECT_EQ(holdBack.mask(), siteMask);
  EXPECT_EQ(std::count(masksDelivered.begin(), masksDelivered.end(), siteMask),
            static_cast<std::ptrdiff_t>(masksDelivered.size()))
      << "every message under the site's mask";
  const std::vector<std::string> calls = callLines(journal);
  EXPECT_FALSE(calls.empty());
  EXPECT_EQ(calls, meantCalls(frames));
  EXPECT_EQ(pipeline.dispatcher.currentSiteId(), 5);
}

std::vector<SynthFrame> sceneFrames(const char* name) {
  const SynthScene* scene = findScene(name);
  return scene ? std::vector<SynthFrame>(scene->frames.begin(), scene->frames.end()) : std::vector<SynthFrame>{};
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, HeldBackSceneTest,
    ::testing::Values(SceneCase{"CallsOnAStandardSite", sceneFrames("calls"), SiteKind::standard},
                      SceneCase{"CallsOnAnEskSite", sceneFrames("calls"), SiteKind::esk},
                      SceneCase{"DemoOnAStandardSite", sceneFrames("demo"), SiteKind::standard},
                      SceneCase{"DemoOnAnEskSite", sceneFrames("demo"), SiteKind::esk},
                      SceneCase{"DigitalCallsLikeSitesOnAStandardSite",
                                {std::begin(digitalCallFrames), std::end(digitalCallFrames)}, SiteKind::standard},
                      SceneCase{"DigitalCallsLikeSitesOnAnEskSite",
                                {std::begin(digitalCallFrames), std::end(digitalCallFrames)}, SiteKind::esk}),
    [](const ::testing::TestParamInfo<SceneCase>& info) { return info.param.name; });

}  // namespace
}  // namespace zembrix
