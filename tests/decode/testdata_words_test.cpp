// Real control-channel words from two standard sites and an ESK site, sent
// through the generator and decoded.
#include <gtest/gtest.h>

#include <vector>

#include "decode/control_channel_decoder.h"
#include "decode/edacs_testdata.h"
#include "platform/common/settings.h"
#include "synth/edge_synth.h"
#include "synth/frame_synth.h"

namespace zembrix {
namespace {

using testing::dataBitsOf;
using testing::edacsTestdata;
using testing::FrameLine;

constexpr std::size_t startUpMessages = 3;

struct Decoded {
  std::vector<ControlMessage> messages;
  std::vector<std::uint32_t> masks;  // the mask in use when each message was handed over
};

Decoded decode(const BitVector& bits, MaskMode mode) {
  settings().reset();
  Decoded out;
  ControlChannelDecoder* self = nullptr;
  ControlChannelDecoder decoder(
      9600,
      [&](const ControlMessage& m) {
        out.messages.push_back(m);
        out.masks.push_back(self->mask());
      },
      mode);
  self = &decoder;
  for (std::uint16_t sample : synthEdgeSamples(bits, {})) decoder.processSample(sample);
  return out;
}

// Frames sent as received, check bits included, then two more so that the
// last second message is handed over (with one more message after it).
BitVector bitsOf(const std::vector<FrameLine>& frames) {
  BitVector bits;
  for (const FrameLine& f : frames) appendFrameBits(bits, f.first, f.second);
  for (int i = 0; i < 2; ++i) appendFrameBits(bits, frames.back().first, frames.back().second);
  return bits;
}

std::vector<std::uint64_t> sentOrder(const std::vector<FrameLine>& frames) {
  std::vector<std::uint64_t> words;
  for (const FrameLine& f : frames) {
    words.push_back(f.first);
    words.push_back(f.second);
  }
  return words;
}

bool checks(std::uint64_t message) { return synthCheckBits(dataBitsOf(message)) == testing::checkBitsOf(message); }
bool isSiteMessage(std::uint32_t word) { return (word >> 19) == 0x1FA; }

// The ESK site's words, paired with its site message so that every frame
// carries evidence of the site kind.
std::vector<FrameLine> eskFrames() {
  const auto path = edacsTestdata("ledacs-esk/understanding_frames.txt");
  std::vector<FrameLine> frames;
  for (std::uint64_t word : testing::readCopies(path, "14")) frames.push_back({word, 0x5D07133193});
  return frames;
}

class StandardSiteTest : public ::testing::TestWithParam<const char*> {};

TEST_P(StandardSiteTest, AutomaticMaskDropsTheEskMaskAndEveryWordComesThrough) {
  const auto path = edacsTestdata(GetParam());
  ZEMBRIX_SKIP_WITHOUT(path);
  const std::vector<FrameLine> frames = testing::readFrameList(path);
  ASSERT_GT(frames.size(), 60u);
  const std::vector<std::uint64_t> sent = sentOrder(frames);
  const Decoded decoded = decode(bitsOf(frames), MaskMode::automatic);
  ASSERT_EQ(decoded.messages.size(), startUpMessages + sent.size() + 1);

  int siteMessagesSeen = 0;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    const ControlMessage& m = decoded.messages[startUpMessages + i];
    ASSERT_EQ(m.raw, dataBitsOf(sent[i])) << "message " << i;
    EXPECT_EQ(m.hasErrors, !checks(sent[i])) << "message " << i;
    // The third site message decides once the message after it shows it
    // stands alone; from that next message on the mask is gone.
    const std::uint32_t mask = decoded.masks[startUpMessages + i];
    if (siteMessagesSeen >= 3) {
      EXPECT_EQ(mask, noMask) << "message " << i;
      EXPECT_EQ(m.word, m.raw) << "message " << i;
    } else {
      EXPECT_EQ(mask, eskMask) << "message " << i;
    }
    if (!m.hasErrors && isSiteMessage(m.raw)) ++siteMessagesSeen;
  }
  EXPECT_GE(siteMessagesSeen, 3);
}

INSTANTIATE_TEST_SUITE_P(Recordings, StandardSiteTest,
                         ::testing::Values("ledacs/derived/l_frames.txt", "dsd-neo/derived/edacs_frames.txt"));

TEST(EskSiteTest, WordsDecodeUnderTheEskMask) {
  ZEMBRIX_SKIP_WITHOUT(edacsTestdata("ledacs-esk/understanding_frames.txt"));
  const std::vector<FrameLine> frames = eskFrames();
  ASSERT_GE(frames.size(), 10u);
  const std::vector<std::uint64_t> sent = sentOrder(frames);
  for (MaskMode mode : {MaskMode::automatic, MaskMode::esk}) {
    const Decoded decoded = decode(bitsOf(frames), mode);
    ASSERT_EQ(decoded.messages.size(), startUpMessages + sent.size() + 1);
    for (std::size_t i = 0; i < sent.size(); ++i) {
      const ControlMessage& m = decoded.messages[startUpMessages + i];
      EXPECT_FALSE(m.hasErrors) << "message " << i;
      EXPECT_EQ(m.word, dataBitsOf(sent[i]) ^ 0x0A000000) << "message " << i;
      EXPECT_EQ(decoded.masks[startUpMessages + i], eskMask);
    }
    // The site message reads as one downstream.
    EXPECT_TRUE(isSiteMessage(decoded.messages[startUpMessages + 1].word));
  }
}

TEST(EskSiteTest, WithoutTheMaskTheSiteMessageReadsAsAGroupCallHalf) {
  ZEMBRIX_SKIP_WITHOUT(edacsTestdata("ledacs-esk/understanding_frames.txt"));
  const Decoded decoded = decode(bitsOf(eskFrames()), MaskMode::none);
  ASSERT_GT(decoded.messages.size(), startUpMessages + 1);
  const ControlMessage& site = decoded.messages[startUpMessages + 1];
  EXPECT_FALSE(site.hasErrors);
  EXPECT_EQ(site.word & 0x8000000, 0u);
}

TEST(EskSiteTest, AutomaticMaskReturnsToEskAfterAStandardSite) {
  const auto standardPath = edacsTestdata("dsd-neo/derived/edacs_frames.txt");
  ZEMBRIX_SKIP_WITHOUT(standardPath);
  ZEMBRIX_SKIP_WITHOUT(edacsTestdata("ledacs-esk/understanding_frames.txt"));
  std::vector<FrameLine> frames = testing::readFrameList(standardPath);
  const std::size_t standardMessages = 2 * frames.size();
  const std::vector<FrameLine> esk = eskFrames();
  frames.insert(frames.end(), esk.begin(), esk.end());
  const Decoded decoded = decode(bitsOf(frames), MaskMode::automatic);
  ASSERT_EQ(decoded.messages.size(), startUpMessages + 2 * frames.size() + 1);
  const std::size_t firstEsk = startUpMessages + standardMessages;
  EXPECT_EQ(decoded.masks[firstEsk - 1], noMask);
  // Every second ESK message is a site message: the third of them, the
  // sixth message, brings the mask back from the seventh on.
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(decoded.masks[firstEsk + i], noMask) << i;
  for (std::size_t i = firstEsk + 6; i < decoded.masks.size(); ++i) EXPECT_EQ(decoded.masks[i], eskMask) << i;
}

// A frame logged with damaged copies; voting repairs both messages.
TEST(EskSiteTest, VotingRepairsTheDamagedCopiesOfALoggedFrame) {
  const auto path = edacsTestdata("ledacs-esk/readme.txt");
  ZEMBRIX_SKIP_WITHOUT(path);
  const std::vector<std::uint64_t> copies = testing::readCopies(path, "123456");
  // The second logged frame of six copies is the damaged one.
  ASSERT_GE(copies.size(), 12u);
  const std::vector<std::uint64_t> clean(copies.begin(), copies.begin() + 6);
  const std::vector<std::uint64_t> damaged(copies.begin() + 6, copies.begin() + 12);
  ASSERT_NE(clean, damaged);

  BitVector bits;
  appendFrameBits(bits, 0x5D07133193, 0x5D07133193);
  appendBits(bits, synthFrameSync, 48);
  for (std::uint64_t copy : damaged) appendBits(bits, copy, 40);
  appendFrameBits(bits, 0x5D07133193, 0x5D07133193);
  appendFrameBits(bits, 0x5D07133193, 0x5D07133193);
  const Decoded decoded = decode(bits, MaskMode::esk);
  ASSERT_EQ(decoded.messages.size(), startUpMessages + 5);
  const ControlMessage& first = decoded.messages[startUpMessages + 2];
  const ControlMessage& second = decoded.messages[startUpMessages + 3];
  EXPECT_FALSE(first.hasErrors);
  EXPECT_FALSE(second.hasErrors);
  EXPECT_EQ(first.raw, dataBitsOf(clean[0]));
  EXPECT_EQ(second.raw, dataBitsOf(clean[3]));
}

}  // namespace
}  // namespace zembrix
