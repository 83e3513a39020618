#include "decode/message_extractor.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "decode/control_channel_decoder.h"

namespace zembrix {
namespace {

// Remainder of data(x) * x^12 modulo g(x), bit by bit the schoolbook way.
std::uint16_t slowCheckBits(std::uint32_t data) {
  std::vector<int> dividend(40, 0);  // dividend[i] is the coefficient of x^(39 - i)
  for (int i = 0; i < 28; ++i) dividend[i] = (data >> (27 - i)) & 1;
  const int g[13] = {1, 0, 1, 0, 1, 0, 0, 1, 1, 1, 0, 0, 1};  // x^12 .. x^0
  for (int i = 0; i < 28; ++i) {
    if (dividend[i] == 0) continue;
    for (int k = 0; k < 13; ++k) dividend[i + k] ^= g[k];
  }
  std::uint16_t remainder = 0;
  for (int i = 28; i < 40; ++i) remainder = static_cast<std::uint16_t>((remainder << 1) | dividend[i]);
  return remainder;
}

MessageBuilder buildMessage(std::uint32_t data, std::uint16_t check) {
  MessageBuilder builder;
  for (int i = 27; i >= 0; --i) builder.addBit((data >> i) & 1);
  for (int i = 11; i >= 0; --i) builder.addBit((check >> i) & 1);
  return builder;
}

struct MessageCase {
  std::uint32_t data;
  std::uint16_t check;
  std::uint32_t eskWord;
  std::uint16_t group;
  int mismatches;
};

class MessageCheckTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(MessageCheckTest, ChecksAndPacksTheMessage) {
  const MessageCase& c = GetParam();
  const MessageBuilder builder = buildMessage(c.data, c.check);
  EXPECT_EQ(builder.bitCount(), 40);
  EXPECT_EQ(builder.checkMismatches(), c.mismatches);
  const ControlMessage message = makeControlMessage(builder.raw(), builder.checkMismatches(), eskMask);
  EXPECT_EQ(message.raw, c.data);
  EXPECT_EQ(message.word, c.eskWord);
  EXPECT_EQ(message.group, c.group);
  EXPECT_EQ(message.hasErrors, c.mismatches != 0);
}

INSTANTIATE_TEST_SUITE_P(Messages, MessageCheckTest,
                         ::testing::Values(MessageCase{0x8000000, 0x7D7, 0x2000000, 0, 0},
                                           MessageCase{0x0000001, 0x539, 0xA000001, 1, 0},
                                           MessageCase{0x0000000, 0x000, 0xA000000, 0, 0},
                                           MessageCase{0x8000000, 0x7D6, 0x2000000, 0, 1},
                                           MessageCase{0x8000000, 0xFD7, 0x2000000, 0, 1},
                                           MessageCase{0x8000000, 0x828, 0x2000000, 0, 12},
                                           MessageCase{0xFD42101, 0xE94, 0x5D42101, 0x101, 0}));

TEST(MessageBuilderTest, EveryFlippedCheckBitIsOneMismatch) {
  for (int bit = 0; bit < 12; ++bit) {
    const MessageBuilder builder = buildMessage(0xEE180A1, static_cast<std::uint16_t>(0xAAE ^ (1 << bit)));
    EXPECT_EQ(builder.checkMismatches(), 1) << "check bit " << bit;
  }
  EXPECT_EQ(buildMessage(0xEE180A1, 0xAAE).checkMismatches(), 0);
}

TEST(MessageBuilderTest, MatchesLongDivisionOnRandomMessages) {
  std::mt19937 random(20240601);
  for (int i = 0; i < 20000; ++i) {
    const std::uint32_t data = random() & 0x0FFFFFFF;
    const std::uint16_t expected = slowCheckBits(data);
    // Half the messages are sent right, the rest with random check bits.
    const auto check = static_cast<std::uint16_t>(i % 2 ? expected : random() & 0xFFF);
    const MessageBuilder builder = buildMessage(data, check);
    ASSERT_EQ(builder.raw(), data);
    ASSERT_EQ(builder.checkMismatches(), std::popcount(static_cast<unsigned>(check ^ expected)))
        << std::hex << "data " << data << " check " << check;
  }
}

TEST(ControlMessageTest, ChannelAndGroupComeFromTheBitsAsReceived) {
  const ControlMessage plain = makeControlMessage(0xEE180A1, 0, noMask);
  EXPECT_EQ(plain.word, 0xEE180A1u);
  EXPECT_EQ(plain.channel, (0xEE180A1u >> 15) & 0x1F);
  EXPECT_EQ(plain.group, 0x0A1);
  const ControlMessage masked = makeControlMessage(0xEE180A1, 0, eskMask);
  EXPECT_EQ(masked.word, 0xEE180A1u ^ 0x0A000000u);
  EXPECT_EQ(masked.channel, plain.channel);
  EXPECT_EQ(masked.group, plain.group);
}

void putMessage(FrameBits& frame, int start, std::uint32_t data, std::uint16_t check) {
  const std::uint64_t message = (static_cast<std::uint64_t>(data) << 12) | check;
  for (int copy = 0; copy < 3; ++copy) {
    for (int j = 0; j < 40; ++j) {
      const int bit = static_cast<int>((message >> (39 - j)) & 1);
      frame.bits[start + copy * 40 + j] = static_cast<std::uint8_t>(copy == 1 ? 1 - bit : bit);
    }
  }
}

FrameBits frameOf(std::uint32_t first, std::uint32_t second) {
  FrameBits frame;
  putMessage(frame, 0, first, slowCheckBits(first));
  putMessage(frame, 120, second, slowCheckBits(second));
  frame.count = 288;
  return frame;
}

std::vector<ReceivedMessage> extract(MessageExtractor& extractor, const FrameBits& frame) {
  std::vector<ReceivedMessage> out;
  extractor.extractMessages(frame, [&out](const ReceivedMessage& m) { out.push_back(m); });
  return out;
}

TEST(MessageExtractorTest, SecondMessageIsHandedOverAtTheNextFrame) {
  MessageExtractor extractor;
  const std::vector<ReceivedMessage> first = extract(extractor, frameOf(0x1111111, 0x2222222));
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].raw, 0u);  // nothing was pending yet: all zeros, which checks
  EXPECT_EQ(first[0].checkMismatches, 0);
  EXPECT_EQ(first[1].raw, 0x1111111u);
  const std::vector<ReceivedMessage> second = extract(extractor, frameOf(0x3333333, 0x4444444));
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].raw, 0x2222222u);
  EXPECT_EQ(second[0].checkMismatches, 0);
  EXPECT_EQ(second[1].raw, 0x3333333u);
  EXPECT_EQ(second[1].checkMismatches, 0);
}

TEST(MessageExtractorTest, OneWrongCopyIsOutvotedWhicheverItIs) {
  for (int copy = 0; copy < 3; ++copy) {
    FrameBits frame = frameOf(0xFD42101, 0xFC40000);
    for (int j = 0; j < 40; ++j) frame.bits[copy * 40 + j] ^= 1;  // the whole copy wrong
    MessageExtractor extractor;
    const std::vector<ReceivedMessage> out = extract(extractor, frame);
    EXPECT_EQ(out[1].raw, 0xFD42101u) << "copy " << copy;
    EXPECT_EQ(out[1].checkMismatches, 0) << "copy " << copy;
  }
}

int slowVote(int c1, int c2, int c3) { return (c1 + (1 - c2) + c3) >= 2 ? 1 : 0; }

TEST(MessageExtractorTest, MatchesPlainMajorityOnRandomFrames) {
  std::mt19937 random(7);
  MessageExtractor extractor;
  std::uint32_t pendingRaw = 0;
  int pendingMismatches = 0;
  for (int n = 0; n < 3000; ++n) {
    FrameBits frame = frameOf(random() & 0x0FFFFFFF, random() & 0x0FFFFFFF);
    // Damage a random handful of bits anywhere in the messages, sometimes
    // two copies of the same bit.
    const int damage = static_cast<int>(random() % 12);
    for (int d = 0; d < damage; ++d) frame.bits[random() % 240] ^= 1;

    std::uint32_t expectedRaw[2] = {0, 0};
    int expectedMismatches[2] = {0, 0};
    for (int m = 0; m < 2; ++m) {
      std::uint16_t check = 0;
      for (int j = 0; j < 40; ++j) {
        const int base = m * 120 + j;
        const int v = slowVote(frame.bits[base], frame.bits[base + 40], frame.bits[base + 80]);
        if (j < 28) {
          expectedRaw[m] = (expectedRaw[m] << 1) | static_cast<std::uint32_t>(v);
        } else {
          check = static_cast<std::uint16_t>((check << 1) | v);
        }
      }
      expectedMismatches[m] = std::popcount(static_cast<unsigned>(check ^ slowCheckBits(expectedRaw[m])));
    }

    const std::vector<ReceivedMessage> out = extract(extractor, frame);
    ASSERT_EQ(out.size(), 2u);
    ASSERT_EQ(out[0].raw, pendingRaw) << "frame " << n;
    ASSERT_EQ(out[0].checkMismatches, pendingMismatches) << "frame " << n;
    ASSERT_EQ(out[1].raw, expectedRaw[0]) << "frame " << n;
    ASSERT_EQ(out[1].checkMismatches, expectedMismatches[0]) << "frame " << n;
    pendingRaw = expectedRaw[1];
    pendingMismatches = expectedMismatches[1];
  }
}


// The voted 40 bits of message m (0 or 1) of a frame, first received as bit 39.
std::uint64_t slowVotedMessage(const FrameBits& frame, int m) {
  std::uint64_t voted = 0;
  for (int j = 0; j < 40; ++j) {
    const int base = m * 120 + j;
    voted = (voted << 1) | static_cast<std::uint64_t>(slowVote(frame.bits[base], frame.bits[base + 40], frame.bits[base + 80]));
  }
  return voted;
}

// Bits of message m whose three copies (the middle one inverted) do not all agree.
int slowOutvoted(const FrameBits& frame, int m) {
  int outvoted = 0;
  for (int j = 0; j < 40; ++j) {
    const int base = m * 120 + j;
    const int ones = frame.bits[base] + (1 - frame.bits[base + 40]) + frame.bits[base + 80];
    outvoted += ones == 1 || ones == 2 ? 1 : 0;
  }
  return outvoted;
}

bool slowIsCodeword(std::uint64_t message) {
  return slowCheckBits(static_cast<std::uint32_t>(message >> 12)) == (message & 0xFFF);
}

std::vector<ReceivedMessage> extractCorrecting(const FrameBits& frame, bool correcting) {
  MessageExtractor extractor;
  extractor.setCorrecting(correcting);
  return extract(extractor, frame);
}

// Each case: the bits to flip (message positions 0..39), in which copies.
TEST(MessageCorrectionTest, OneWrongBitIsPutRightInCorrectionModeOnlyAndTwoNeverMakeAnotherMessage) {
  constexpr std::uint32_t sent = 0xFD42101;
  for (bool correcting : {false, true}) {
    SCOPED_TRACE(correcting ? "correcting" : "exact");
    for (int position = 0; position < 40; ++position) {
      FrameBits frame = frameOf(sent, 0x5A5A5A5);
      for (int copy : {0, 1, 2}) frame.bits[copy * 40 + position] ^= 1;  // past the vote's reach
      const ReceivedMessage got = extractCorrecting(frame, correcting)[1];
      EXPECT_EQ(got.checkMismatches == 0, correcting) << "position " << position;
      EXPECT_EQ(got.corrected, correcting) << "position " << position;
      if (correcting) EXPECT_EQ(got.raw, sent) << "position " << position;
    }
    for (int first = 0; first < 40; ++first) {
      for (int second = first + 1; second < 40; ++second) {
        FrameBits frame = frameOf(sent, 0x5A5A5A5);
        // Two copies of each bit wrong, a different pair for each bit.
        for (int copy : {first % 3, (first + 1) % 3}) frame.bits[copy * 40 + first] ^= 1;
        for (int copy : {second % 3, (second + 2) % 3}) frame.bits[copy * 40 + second] ^= 1;
        const ReceivedMessage got = extractCorrecting(frame, correcting)[1];
        const bool wrongMessage = got.checkMismatches == 0 && got.raw != sent;
        ASSERT_FALSE(wrongMessage) << "positions " << first << " and " << second;
        if (!correcting) ASSERT_NE(got.checkMismatches, 0) << "positions " << first << " and " << second;
      }
    }
  }
}

TEST(MessageCorrectionTest, MessageWhoseCopiesDisagreeInMoreThanEightBitsIsNotPutRight) {
  constexpr std::uint32_t sent = 0x0C48C90;
  for (int outvoted : {8, 9}) {
    FrameBits frame = frameOf(sent, 0x5A5A5A5);
    for (int copy : {0, 1, 2}) frame.bits[copy * 40 + 3] ^= 1;   // one bit wrong past the vote
    for (int n = 0; n < outvoted; ++n) frame.bits[(n % 3) * 40 + 10 + 3 * n] ^= 1;  // outvoted copies
    const ReceivedMessage got = extractCorrecting(frame, true)[1];
    EXPECT_EQ(got.corrected, outvoted == 8) << outvoted;
    EXPECT_EQ(got.checkMismatches == 0, outvoted == 8) << outvoted;
    if (outvoted == 8) EXPECT_EQ(got.raw, sent);
  }
}

TEST(MessageCorrectionTest, MatchesTryingEveryOneBitChangeOnRandomFrames) {
  std::mt19937 random(11);
  MessageExtractor extractor;
  extractor.setCorrecting(true);
  int corrected = 0;
  for (int n = 0; n < 3000; ++n) {
    FrameBits frame = frameOf(random() & 0x0FFFFFFF, random() & 0x0FFFFFFF);
    const int damage = static_cast<int>(random() % 12);
    for (int d = 0; d < damage; ++d) frame.bits[random() % 240] ^= 1;
    // Message 1 as voted, or the one codeword a single change makes of it
    // unless its copies disagree in more than eight bits.
    const std::uint64_t voted = slowVotedMessage(frame, 0);
    std::vector<std::uint64_t> oneAway;
    for (int bit = 0; bit < 40 && slowOutvoted(frame, 0) <= 8; ++bit)
      if (slowIsCodeword(voted ^ (std::uint64_t{1} << bit))) oneAway.push_back(voted ^ (std::uint64_t{1} << bit));
    ASSERT_LE(oneAway.size(), 1u) << "frame " << n;

    const ReceivedMessage got = extract(extractor, frame)[1];
    if (slowIsCodeword(voted)) {
      ASSERT_EQ(got.raw, voted >> 12) << "frame " << n;
      ASSERT_EQ(got.checkMismatches, 0) << "frame " << n;
      ASSERT_FALSE(got.corrected) << "frame " << n;
    } else if (!oneAway.empty()) {
      ASSERT_EQ(got.raw, oneAway[0] >> 12) << "frame " << n;
      ASSERT_EQ(got.checkMismatches, 0) << "frame " << n;
      ASSERT_TRUE(got.corrected) << "frame " << n;
      ++corrected;
    } else {
      ASSERT_NE(got.checkMismatches, 0) << "frame " << n;
      ASSERT_FALSE(got.corrected) << "frame " << n;
    }
  }
  EXPECT_GT(corrected, 100);
}

}  // namespace
}  // namespace zembrix
