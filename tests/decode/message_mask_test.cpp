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
constexpr std::uint32_t standardSite = 0xFD42101;       // site 1, control channel 2
constexpr std::uint32_t standardSiteFive = 0xFD42105;   // site 5
constexpr std::uint32_t eskSite = 0x5D07133;
constexpr std::uint32_t groupCallHalf = 0x1234567;
constexpr std::uint32_t idle = 0xFC40000;
// The two halves of a digital group call with its caller (channel 3, group
// 201) from an ESK site: the first reads as a standard site's site message.
constexpr std::uint32_t siteLikeHalf = 0xFD030C9;
constexpr std::uint32_t otherHalf = 0xE2430C9;

struct Step {
  std::uint32_t raw;
  bool hasErrors;
  std::uint32_t maskForIt;
};

struct EvidenceCase {
  std::string name;
  MaskMode mode;
  std::vector<Step> steps;
  bool decidedAtEnd;
};

void PrintTo(const EvidenceCase& c, std::ostream* out) { *out << c.name; }

class MaskSelectorTest : public ::testing::TestWithParam<EvidenceCase> {};

TEST_P(MaskSelectorTest, ChoosesTheMaskOnStandingAloneSiteMessages) {
  MaskSelector selector(GetParam().mode);
  int n = 0;
  for (const Step& step : GetParam().steps) {
    EXPECT_EQ(selector.maskFor(step.raw, step.hasErrors), step.maskForIt) << "step " << n;
    EXPECT_EQ(selector.mask(), step.maskForIt) << "step " << n;
    ++n;
  }
  EXPECT_EQ(selector.decided(), GetParam().decidedAtEnd);
}

constexpr std::uint32_t E = eskMask;
constexpr std::uint32_t N = noMask;

// A site message is weighed when the message after it arrives, so the mask a
// decision chooses applies from that next message on.
INSTANTIATE_TEST_SUITE_P(
    Sequences, MaskSelectorTest,
    ::testing::Values(
        EvidenceCase{"StartsWithTheEskMaskUndecided",
                     MaskMode::automatic,
                     {{idle, false, E}, {groupCallHalf, false, E}},
                     false},
        EvidenceCase{"ThirdStandardSiteMessageDecides",
                     MaskMode::automatic,
                     {{standardSite, false, E}, {idle, false, E}, {standardSite, false, E}, {idle, false, E},
                      {standardSite, false, E}, {idle, false, N}, {idle, false, N}},
                     true},
        EvidenceCase{"ThirdEskSiteMessageDecides",
                     MaskMode::automatic,
                     {{eskSite, false, E}, {idle, false, E}, {eskSite, false, E}, {idle, false, E},
                      {eskSite, false, E}, {idle, false, E}},
                     true},
        EvidenceCase{"OtherMessagesDoNotBreakTheRun",
                     MaskMode::automatic,
                     {{standardSite, false, E}, {idle, false, E}, {groupCallHalf, false, E},
                      {standardSite, false, E}, {idle, false, E}, {standardSite, false, E}, {idle, false, N}},
                     true},
        EvidenceCase{"AgreeingSiteMessageRestartsTheRun",
                     MaskMode::automatic,
                     {{standardSite, false, E}, {idle, false, E}, {standardSite, false, E}, {idle, false, E},
                      {eskSite, false, E}, {idle, false, E}, {standardSite, false, E}, {idle, false, E},
                      {standardSite, false, E}, {idle, false, E}, {standardSite, false, E}, {idle, false, N}},
                     true},
        EvidenceCase{"AnotherSiteIdRestartsTheRun",
                     MaskMode::automatic,
                     {{standardSite, false, E}, {idle, false, E}, {standardSite, false, E}, {idle, false, E},
                      {standardSiteFive, false, E}, {idle, false, E}, {standardSite, false, E}, {idle, false, E}},
                     false},
        EvidenceCase{"BadSiteMessagesAreNoEvidence",
                     MaskMode::automatic,
                     {{standardSite, true, E}, {idle, false, E}, {standardSite, true, E}, {idle, false, E},
                      {standardSite, true, E}, {idle, false, E}},
                     false},
        EvidenceCase{"SiteMessageBesideABadMessageIsNoEvidence",
                     MaskMode::automatic,
                     {{standardSite, false, E}, {idle, true, E}, {standardSite, false, E}, {idle, false, E},
                      {idle, true, E}, {standardSite, false, E}, {idle, false, E}, {standardSite, false, E},
                      {idle, false, E}, {standardSite, false, E}, {idle, false, E}, {standardSite, false, E},
                      {idle, false, N}},
                     true},
        EvidenceCase{"HalvesOfADigitalCallAreNoEvidence",
                     MaskMode::automatic,
                     {{siteLikeHalf, false, E}, {otherHalf, false, E}, {idle, false, E},
                      {siteLikeHalf, false, E}, {otherHalf, false, E}, {idle, false, E},
                      {siteLikeHalf, false, E}, {otherHalf, false, E}, {idle, false, E},
                      {siteLikeHalf, false, E}, {otherHalf, false, E}, {idle, false, E}},
                     false},
        EvidenceCase{"SecondHalvesOfADigitalCallAreNoEvidence",
                     MaskMode::automatic,
                     {{otherHalf, false, E}, {siteLikeHalf, false, E}, {idle, false, E},
                      {otherHalf, false, E}, {siteLikeHalf, false, E}, {idle, false, E},
                      {otherHalf, false, E}, {siteLikeHalf, false, E}, {idle, false, E},
                      {otherHalf, false, E}, {siteLikeHalf, false, E}, {idle, false, E}},
                     false},
        EvidenceCase{"TwoLikeHalvesInARowAreNoEvidence",
                     MaskMode::automatic,
                     {{siteLikeHalf, false, E}, {siteLikeHalf, false, E}, {idle, false, E},
                      {siteLikeHalf, false, E}, {siteLikeHalf, false, E}, {idle, false, E},
                      {siteLikeHalf, false, E}, {siteLikeHalf, false, E}, {idle, false, E}},
                     false},
        EvidenceCase{"SwitchesBackWhenTheEvidenceTurns",
                     MaskMode::automatic,
                     {{standardSite, false, E}, {idle, false, E}, {standardSite, false, E}, {idle, false, E},
                      {standardSite, false, E}, {eskSite, false, N}, {idle, false, N}, {eskSite, false, N},
                      {idle, false, N}, {eskSite, false, N}, {idle, false, E}},
                     true},
        EvidenceCase{"FixedEskIgnoresEvidence",
                     MaskMode::esk,
                     {{standardSite, false, E}, {idle, false, E}, {standardSite, false, E}, {idle, false, E},
                      {standardSite, false, E}, {idle, false, E}},
                     true},
        EvidenceCase{"FixedNoneIgnoresEvidence",
                     MaskMode::none,
                     {{eskSite, false, N}, {idle, false, N}, {eskSite, false, N}, {idle, false, N},
                      {eskSite, false, N}, {idle, false, N}},
                     true}),
    [](const ::testing::TestParamInfo<EvidenceCase>& info) { return info.param.name; });

}  // namespace
}  // namespace zembrix
