#include "decode/control_channel_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "doubles/random_frames.h"
#include "platform/common/settings.h"
#include "platform/pc/text_screen.h"
#include "synth/edge_synth.h"
#include "synth/frame_synth.h"
#include "ui/decoder_status.h"

namespace zembrix {
namespace {

// What the first accepted sync after start hands over before any real frame:
// the empty pending message, then two built from the bits before that sync.
constexpr std::size_t startUpMessages = 3;
constexpr SynthFrame idleFrame{0xFC40000, 0xFC40000};

class DecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings().reset();
    screen().clear();
  }
  void TearDown() override { settings().reset(); }

  ControlChannelDecoder makeDecoder(int bitRate, MaskMode mode) {
    return ControlChannelDecoder(bitRate, [this](const ControlMessage& m) { received.push_back(m); }, mode);
  }

  static void feed(ControlChannelDecoder& decoder, const std::vector<std::uint16_t>& samples) {
    for (std::uint16_t sample : samples) decoder.processSample(sample);
  }

  // The frames followed by two more, so that every word of `frames` is handed over.
  static BitVector streamOf(std::vector<SynthFrame> frames, SiteKind site) {
    frames.push_back(idleFrame);
    frames.push_back(idleFrame);
    return synthFrameBits(frames, site);
  }

  static std::vector<std::uint32_t> wordsOf(const std::vector<SynthFrame>& frames) {
    std::vector<std::uint32_t> words;
    for (const SynthFrame& f : frames) {
      words.push_back(f.first);
      words.push_back(f.second);
    }
    return words;
  }

  std::vector<std::uint32_t> receivedWords(std::size_t from, std::size_t count) const {
    std::vector<std::uint32_t> words;
    for (std::size_t i = from; i < from + count && i < received.size(); ++i) words.push_back(received[i].word);
    return words;
  }

  std::vector<ControlMessage> received;
};

using testing::randomFrames;

struct EndToEndCase {
  int bitRate;
  double clockErrorPpm;
  SiteKind site;
};

class EndToEndTest : public DecoderTest, public ::testing::WithParamInterface<EndToEndCase> {};

TEST_P(EndToEndTest, EveryGeneratedWordIsRecovered) {
  const EndToEndCase& c = GetParam();
  const std::vector<SynthFrame> frames = randomFrames(80, 99);
  const std::vector<std::uint16_t> samples =
      synthEdgeSamples(streamOf(frames, c.site), {c.bitRate, c.clockErrorPpm, false});
  ControlChannelDecoder decoder = makeDecoder(c.bitRate, c.site == SiteKind::esk ? MaskMode::esk : MaskMode::none);
  feed(decoder, samples);

  const std::vector<std::uint32_t> words = wordsOf(frames);
  ASSERT_EQ(received.size(), startUpMessages + words.size() + 1);
  EXPECT_EQ(receivedWords(startUpMessages, words.size()), words);
  for (std::size_t i = startUpMessages; i < received.size(); ++i) {
    EXPECT_FALSE(received[i].hasErrors) << "message " << i;
    EXPECT_EQ(received[i].raw, received[i].word ^ decoder.mask());
  }
  EXPECT_EQ(decoder.framesAccepted(), frames.size() + 2);
  EXPECT_EQ(decoder.messages(), received.size());
  EXPECT_EQ(decoder.goodMessages() + decoder.badMessages(), decoder.messages());
  EXPECT_GE(decoder.goodMessages(), words.size() + 1);
  EXPECT_TRUE(decoder.inSync());
}

INSTANTIATE_TEST_SUITE_P(Signals, EndToEndTest,
                         ::testing::Values(EndToEndCase{9600, 0, SiteKind::standard},
                                           EndToEndCase{9600, 0, SiteKind::esk},
                                           EndToEndCase{9600, 400, SiteKind::standard},
                                           EndToEndCase{9600, -400, SiteKind::esk},
                                           EndToEndCase{4800, 0, SiteKind::standard},
                                           EndToEndCase{4800, 300, SiteKind::esk},
                                           EndToEndCase{4800, -300, SiteKind::standard}));

// The level stored with a sample gives the bits of the interval before it:
// the bit itself at 9600 bit/s, its complement at 4800, both turned round by
// the inverted setting. Samples built here by that rule alone.
struct LevelCase {
  int bitRate;
  bool invertSlicer;
  bool levelOfOnes;
};

class LevelConventionTest : public DecoderTest, public ::testing::WithParamInterface<LevelCase> {};

std::vector<std::uint16_t> samplesByRule(const BitVector& bits, int bitRate, bool levelOfOnes) {
  const double counts = 1193182.0 / bitRate;
  std::vector<std::uint16_t> samples;
  std::size_t start = 0;
  for (std::size_t i = 1; i <= bits.size(); ++i) {
    if (i < bits.size() && bits[i] == bits[start]) continue;
    const bool level = bits[start] ? levelOfOnes : !levelOfOnes;
    samples.push_back(static_cast<std::uint16_t>((level ? 0x8000 : 0) | static_cast<int>((i - start) * counts)));
    start = i;
  }
  return samples;
}

TEST_P(LevelConventionTest, FramesDecodeOnlyInTheirSense) {
  const LevelCase& c = GetParam();
  settings().invertSlicer = c.invertSlicer;
  const BitVector bits = streamOf({{0xFD42101, 0xEE180A1}}, SiteKind::standard);

  ControlChannelDecoder right = makeDecoder(c.bitRate, MaskMode::none);
  feed(right, samplesByRule(bits, c.bitRate, c.levelOfOnes));
  EXPECT_EQ(right.framesAccepted(), 3u);
  EXPECT_EQ(receivedWords(startUpMessages, 2), (std::vector<std::uint32_t>{0xFD42101, 0xEE180A1}));

  ControlChannelDecoder wrong = makeDecoder(c.bitRate, MaskMode::none);
  feed(wrong, samplesByRule(bits, c.bitRate, !c.levelOfOnes));
  EXPECT_EQ(wrong.framesAccepted(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Conventions, LevelConventionTest,
                         ::testing::Values(LevelCase{9600, false, true}, LevelCase{4800, false, false},
                                           LevelCase{9600, true, false}, LevelCase{4800, true, true}));

TEST_F(DecoderTest, InvertedSignalFlipsThePolarityAtTheThirteenthSync) {
  const std::vector<SynthFrame> frames = randomFrames(30, 5);
  ControlChannelDecoder decoder = makeDecoder(9600, MaskMode::none);
  std::vector<bool> flips;
  decoder.onPolarityFlip([&](bool inverted) { flips.push_back(inverted); });
  feed(decoder, synthEdgeSamples(streamOf(frames, SiteKind::standard), {9600, 0, true}));

  EXPECT_TRUE(settings().invertSlicer.load());
  EXPECT_EQ(flips, std::vector<bool>{true});
  EXPECT_EQ(screen().rowText(1), std::string(80, ' ')) << "showing the flip is the caller's";
  // The syncs of frames 0 to 12 came inverted; frame 13's sync is the first
  // accepted, so frame 13 is the first whose words come through.
  const std::vector<std::uint32_t> words = wordsOf(frames);
  const std::vector<std::uint32_t> fromFrame13(words.begin() + 26, words.end());
  EXPECT_EQ(decoder.framesAccepted(), frames.size() + 2 - 13);
  EXPECT_EQ(receivedWords(startUpMessages, fromFrame13.size()), fromFrame13);

  // A signal in the normal sense now reads inverted, and flips it back.
  received.clear();
  feed(decoder, synthEdgeSamples(streamOf(frames, SiteKind::standard), {9600, 0, false}));
  EXPECT_FALSE(settings().invertSlicer.load());
  EXPECT_EQ(flips, (std::vector<bool>{true, false}));
  EXPECT_EQ(decoder.polarityFlips(), 2u);
}

TEST_F(DecoderTest, FlipReportedToTheStatusRowShowsTheNewModeAtColumn65) {
  settings().normalColour = 3;
  DecoderStatusLine status;
  ControlChannelDecoder decoder = makeDecoder(4800, MaskMode::none);
  decoder.onPolarityFlip([&](bool inverted) { status.showSlicerPolarity(inverted); });
  const BitVector bits = streamOf(randomFrames(16, 8), SiteKind::standard);
  feed(decoder, synthEdgeSamples(bits, {4800, 0, true}));
  EXPECT_EQ(screen().rowText(1).substr(64, 6), "INVERT");
  EXPECT_EQ(screen().cell(1, 65).attribute, 3);
  feed(decoder, synthEdgeSamples(bits, {4800, 0, false}));
  EXPECT_EQ(screen().rowText(1).substr(64, 6), "NORMAL");
  EXPECT_EQ(screen().cell(1, 70).attribute, 3);
}

TEST_F(DecoderTest, MissedSyncsLoseTheirFramesAndTheNextFrameReadsItsFirstBits) {
  const std::vector<SynthFrame> frames = randomFrames(12, 17);
  BitVector bits = streamOf(frames, SiteKind::standard);
  // Eight wrong bits in the syncs of frames 4 and 5, more than even a sync
  // that is due may have: 864 bits pass between the syncs of frames 3 and 6,
  // more than a frame holds.
  for (int frame : {4, 5}) {
    for (int bit : {8, 14, 20, 26, 32, 38, 44, 47}) bits[frame * 288 + bit] ^= 1;
  }
  ControlChannelDecoder decoder = makeDecoder(9600, MaskMode::none);
  feed(decoder, synthEdgeSamples(bits, {}));

  std::vector<std::uint32_t> expected;
  for (std::size_t f = 0; f < frames.size(); ++f) {
    if (f == 4 || f == 5) continue;
    expected.push_back(frames[f].first);
    expected.push_back(frames[f].second);
  }
  EXPECT_EQ(decoder.framesAccepted(), frames.size() + 2 - 2);
  ASSERT_EQ(received.size(), startUpMessages + expected.size() + 1);
  EXPECT_EQ(receivedWords(startUpMessages, expected.size()), expected);
}

TEST_F(DecoderTest, DamagedMessageIsHandedOverMarkedAndCounted) {
  const std::vector<SynthFrame> frames = randomFrames(6, 23);
  BitVector bits = streamOf(frames, SiteKind::standard);
  // Frame 2's first message: data bit 5 wrong in the first and third copy.
  const int message = 2 * 288 + 48;
  bits[message + 5] ^= 1;
  bits[message + 80 + 5] ^= 1;
  ControlChannelDecoder decoder = makeDecoder(9600, MaskMode::none);
  feed(decoder, synthEdgeSamples(bits, {}));

  const std::size_t damaged = startUpMessages + 4;
  ASSERT_GT(received.size(), damaged);
  EXPECT_TRUE(received[damaged].hasErrors);
  EXPECT_EQ(received[damaged].raw, frames[2].first ^ (1u << (27 - 5)));
  std::uint32_t badAfterStartUp = 0;
  for (std::size_t i = startUpMessages; i < received.size(); ++i) badAfterStartUp += received[i].hasErrors;
  EXPECT_EQ(badAfterStartUp, 1u);
  std::uint32_t badAtStartUp = 0;
  for (std::size_t i = 0; i < startUpMessages; ++i) badAtStartUp += received[i].hasErrors;
  EXPECT_EQ(decoder.badMessages(), badAtStartUp + 1);
}

TEST_F(DecoderTest, SyncIsLostAfterAFrameLengthWithoutSync) {
  BitVector bits = synthFrameBits(randomFrames(3, 1), SiteKind::standard);
  appendBits(bits, synthFrameSync, 48);
  ControlChannelDecoder decoder = makeDecoder(9600, MaskMode::none);
  feed(decoder, synthEdgeSamples(bits, {}));
  ASSERT_EQ(decoder.framesAccepted(), 4u);
  ASSERT_TRUE(decoder.inSync());
  decoder.processSample(0x8000 | 200 * 124);  // 200 bits of one level
  EXPECT_TRUE(decoder.inSync());
  decoder.processSample(100 * 124);
  EXPECT_FALSE(decoder.inSync());
}

TEST_F(DecoderTest, TellsTheSinkHowManyBitsOfTheSampleFollowTheFrame) {
  // The sync ends with a 1; a message starting 1111110 continues that run by
  // six bits, one starting 0 does not.
  struct Case {
    std::uint32_t firstWord;
    int bitsLeft;
  };
  for (const Case c : {Case{0xFD42101, 6}, Case{0x5D42101, 0}}) {
    std::vector<int> bitsLeft;
    ControlChannelDecoder decoder(9600, [&](const ControlMessage&) { bitsLeft.push_back(decoder.bitsLeftInSample()); },
                                  MaskMode::none);
    feed(decoder, synthEdgeSamples(synthFrameBits(std::vector<SynthFrame>{{c.firstWord, 0}, idleFrame}, SiteKind::standard), {}));
    ASSERT_EQ(bitsLeft.size(), 4u);
    EXPECT_EQ(bitsLeft[0], c.bitsLeft) << std::hex << c.firstWord;
    EXPECT_EQ(bitsLeft[1], c.bitsLeft) << std::hex << c.firstWord;
  }
}

// Site messages of standard and ESK sites as they are read downstream.
constexpr std::uint32_t siteWord = 0xFD42101;
constexpr std::uint32_t groupCall = 0xEE180A1;

TEST_F(DecoderTest, AutomaticMaskSettlesOnAStandardSite) {
  const std::vector<SynthFrame> frames(10, SynthFrame{siteWord, groupCall});
  ControlChannelDecoder decoder = makeDecoder(9600, MaskMode::automatic);
  EXPECT_EQ(decoder.mask(), eskMask);
  feed(decoder, synthEdgeSamples(streamOf(frames, SiteKind::standard), {}));
  EXPECT_EQ(decoder.mask(), noMask);
  // Three site messages read under the first mask; the message after the
  // third shows it stands alone, and is the first read without the mask.
  const std::vector<std::uint32_t> words = receivedWords(startUpMessages, 20);
  ASSERT_EQ(words.size(), 20u);
  for (int site : {0, 2, 4}) EXPECT_EQ(words[site], siteWord ^ eskMask) << site;
  const std::vector<std::uint32_t> sent = wordsOf(frames);
  EXPECT_EQ(std::vector<std::uint32_t>(words.begin() + 5, words.end()),
            std::vector<std::uint32_t>(sent.begin() + 5, sent.end()));
}

TEST_F(DecoderTest, AutomaticMaskFollowsTheSiteKindBothWays) {
  const std::vector<SynthFrame> frames(10, SynthFrame{siteWord, groupCall});
  ControlChannelDecoder decoder = makeDecoder(9600, MaskMode::automatic);
  BitVector bits = synthFrameBits(frames, SiteKind::esk);
  const BitVector standard = synthFrameBits(frames, SiteKind::standard);
  bits.insert(bits.end(), standard.begin(), standard.end());
  const BitVector eskAgain = streamOf(frames, SiteKind::esk);
  bits.insert(bits.end(), eskAgain.begin(), eskAgain.end());
  std::vector<std::uint32_t> masks;
  ControlChannelDecoder watched(9600, [&](const ControlMessage&) { masks.push_back(watched.mask()); },
                                MaskMode::automatic);
  feed(watched, synthEdgeSamples(bits, {}));
  ASSERT_EQ(masks.size(), startUpMessages + 60 + 1);
  // Messages 3..22 ESK, 23..42 standard, 43..62 ESK; the mask changes after
  // the third site message of each new kind (every second message is one).
  std::vector<std::uint32_t> expected(startUpMessages + 20 + 5, eskMask);
  expected.insert(expected.end(), 20, noMask);
  expected.resize(masks.size(), eskMask);
  EXPECT_EQ(masks, expected);
  feed(decoder, synthEdgeSamples(bits, {}));
  EXPECT_EQ(decoder.mask(), eskMask);
}

}  // namespace
}  // namespace zembrix

namespace zembrix {
namespace {

TEST_F(DecoderTest, EndOfInputHandsOverTheLastFrameAndItsPendingMessage) {
  const std::vector<SynthFrame> frames = randomFrames(5, 7);
  // No sync follows the last frame: without the flush its two words and the
  // second word of the frame before it would be lost.
  BitVector bits = synthFrameBits(frames, SiteKind::standard);
  ControlChannelDecoder decoder = makeDecoder(9600, MaskMode::none);
  feed(decoder, synthEdgeSamples(bits, {}));
  ASSERT_EQ(received.size(), startUpMessages + 2 * (frames.size() - 1) - 1);

  decoder.finish();
  EXPECT_EQ(receivedWords(startUpMessages, 2 * frames.size()), wordsOf(frames));
  decoder.finish();
  EXPECT_EQ(received.size(), startUpMessages + 2 * frames.size()) << "a second end hands over nothing more";
}

TEST_F(DecoderTest, EndOfInputHandsOverTheLastFrameAlsoWhenNoiseFollowedIt) {
  const std::vector<SynthFrame> frames = randomFrames(5, 8);
  BitVector bits = synthFrameBits(frames, SiteKind::standard);
  // Long enough after the last frame that the sync is lost before the end.
  std::mt19937 random(3);
  for (int i = 0; i < 400; ++i) bits.push_back(static_cast<std::uint8_t>(random() & 1));
  ControlChannelDecoder decoder = makeDecoder(9600, MaskMode::none);
  feed(decoder, synthEdgeSamples(bits, {}));
  ASSERT_FALSE(decoder.inSync());
  decoder.finish();
  EXPECT_EQ(receivedWords(startUpMessages, 2 * frames.size()), wordsOf(frames));
  EXPECT_EQ(received.size(), startUpMessages + 2 * frames.size());
}

TEST_F(DecoderTest, EndOfInputWithoutAnyFrameHandsOverNothing) {
  ControlChannelDecoder decoder = makeDecoder(9600, MaskMode::none);
  feed(decoder, std::vector<std::uint16_t>(50, 0x8000 | 124));
  decoder.finish();
  EXPECT_TRUE(received.empty());
}

}  // namespace
}  // namespace zembrix
