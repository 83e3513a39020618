#include "decode/message_mask.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zembrix {
namespace {

TEST(MaskModeTest, ParsesTheSettingValues) {
  EXPECT_EQ(parseMaskMode("1"), MaskMode::esk);
  EXPECT_EQ(parseMaskMode("0"), MaskMode::none);
  EXPECT_EQ(parseMaskMode("auto"), MaskMode::automatic);
  for (const char* bad : {"", "2", "esk", "AUTO ", "10"}) EXPECT_EQ(parseMaskMode(bad), std::nullopt) << bad;
}

TEST(MaskModeTest, NamesTheMask) {
  EXPECT_EQ(maskName(eskMask), "esk");
  EXPECT_EQ(maskName(noMask), "none");
}

// Words as received: a site message from each kind of site, a group-call
// half, an idle message.
constexpr std::uint32_t standardSite = 0xFD42101;
constexpr std::uint32_t eskSite = 0x5D07133;
constexpr std::uint32_t groupCallHalf = 0x1234567;
constexpr std::uint32_t idle = 0xFC40000;

struct Step {
  std::uint32_t raw;
  bool hasErrors;
  std::uint32_t maskForIt;
};

struct EvidenceCase {
  std::string name;
  MaskMode mode;
  std::vector<Step> steps;
};

class MaskSelectorTest : public ::testing::TestWithParam<EvidenceCase> {};

TEST_P(MaskSelectorTest, ChoosesTheMaskOnRepeatedEvidence) {
  MaskSelector selector(GetParam().mode);
  int n = 0;
  for (const Step& step : GetParam().steps) {
    EXPECT_EQ(selector.maskFor(step.raw, step.hasErrors), step.maskForIt) << "step " << n;
    EXPECT_EQ(selector.mask(), step.maskForIt) << "step " << n;
    ++n;
  }
}

constexpr std::uint32_t E = eskMask;
constexpr std::uint32_t N = noMask;

INSTANTIATE_TEST_SUITE_P(
    Sequences, MaskSelectorTest,
    ::testing::Values(
        EvidenceCase{"StartsWithTheEskMask", MaskMode::automatic, {{idle, false, E}, {groupCallHalf, false, E}}},
        EvidenceCase{"ThirdStandardSiteMessageSwitches",
                     MaskMode::automatic,
                     {{standardSite, false, E}, {standardSite, false, E}, {standardSite, false, N}}},
        EvidenceCase{"OtherMessagesDoNotBreakTheRun",
                     MaskMode::automatic,
                     {{standardSite, false, E}, {idle, false, E}, {groupCallHalf, false, E},
                      {standardSite, false, E}, {idle, false, E}, {standardSite, false, N}, {idle, false, N}}},
        EvidenceCase{"AgreeingSiteMessageRestartsTheRun",
                     MaskMode::automatic,
                     {{standardSite, false, E}, {standardSite, false, E}, {eskSite, false, E},
                      {standardSite, false, E}, {standardSite, false, E}, {standardSite, false, N}}},
        EvidenceCase{"BadMessagesAreNoEvidence",
                     MaskMode::automatic,
                     {{standardSite, true, E}, {standardSite, true, E}, {standardSite, true, E},
                      {standardSite, false, E}, {standardSite, true, E}, {standardSite, false, E},
                      {standardSite, false, N}}},
        EvidenceCase{"SwitchesBackWhenTheEvidenceTurns",
                     MaskMode::automatic,
                     {{standardSite, false, E}, {standardSite, false, E}, {standardSite, false, N},
                      {eskSite, false, N}, {standardSite, false, N}, {eskSite, false, N}, {eskSite, false, N},
                      {eskSite, false, E}, {standardSite, false, E}}},
        EvidenceCase{"FixedEskIgnoresEvidence",
                     MaskMode::esk,
                     {{standardSite, false, E}, {standardSite, false, E}, {standardSite, false, E},
                      {standardSite, false, E}}},
        EvidenceCase{"FixedNoneIgnoresEvidence",
                     MaskMode::none,
                     {{eskSite, false, N}, {eskSite, false, N}, {eskSite, false, N}, {eskSite, false, N}}}),
    [](const ::testing::TestParamInfo<EvidenceCase>& info) { return info.param.name; });

struct DecisionStep {
  std::uint32_t raw;
  bool hasErrors;
  bool decidedAfter;
};

// Until then a summary can only call the ESK mask a guess.
TEST(MaskSelectorDecisionTest, DecidedByTheOperatorOrByAGoodSiteMessage) {
  struct Case {
    const char* name;
    MaskMode mode;
    std::vector<DecisionStep> steps;
  };
  const Case cases[] = {
      {"other messages and bad site messages decide nothing",
       MaskMode::automatic,
       {{idle, false, false}, {groupCallHalf, false, false}, {eskSite, true, false}, {standardSite, true, false}}},
      {"an agreeing site message decides at once", MaskMode::automatic, {{idle, false, false}, {eskSite, false, true}}},
      {"contrary site messages decide when they switch",
       MaskMode::automatic,
       {{standardSite, false, false}, {standardSite, false, false}, {standardSite, false, true}, {idle, false, true}}},
      {"fixed ESK", MaskMode::esk, {{idle, false, true}, {standardSite, false, true}}},
      {"fixed none", MaskMode::none, {{idle, false, true}}},
  };
  for (const Case& c : cases) {
    MaskSelector selector(c.mode);
    EXPECT_EQ(selector.decided(), c.mode != MaskMode::automatic) << c.name << ", at the start";
    int n = 0;
    for (const DecisionStep& step : c.steps) {
      selector.maskFor(step.raw, step.hasErrors);
      EXPECT_EQ(selector.decided(), step.decidedAfter) << c.name << ", step " << n++;
    }
  }
}

}  // namespace
}  // namespace zembrix
