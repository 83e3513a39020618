// Extended addressing: the posted words of site 243 with their labels, the
// damaged copies the vote repairs, and how the layout is chosen from a site's
// own messages.
#include "decode/addressing.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "decode/control_channel_decoder.h"
#include "decode/dispatcher.h"
#include "decode/edacs_testdata.h"
#include "decode/message_extractor.h"
#include "decode/message_mask.h"
#include "doubles/recording_system.h"
#include "doubles/ui_screen_test.h"
#include "synth/message_words.h"

namespace zembrix {
namespace {

using testing::RecordingSystem;
using testing::SystemJournal;

// The on-air top byte of an ESK site's word is XORed with 0xA0.
constexpr std::uint64_t eskOnAir = 0xA000000000;

// A frame's two messages as the decoder hands them, under the ESK mask.
std::vector<ControlMessage> frameOf(std::uint32_t first, std::uint32_t second, bool extended = true) {
  std::vector<ControlMessage> frame;
  for (std::uint32_t word : {first, second}) {
    ControlMessage message = makeControlMessage(word ^ eskMask, 0, eskMask);
    message.secondOfFrame = frame.size() == 1;
    message.extended = extended;
    frame.push_back(message);
  }
  return frame;
}

// Site 243's own three site frames confirm it, then each labelled frame
// reaches its system.
class PostedWordsTest : public testing::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    dispatcher = std::make_unique<Dispatcher>(
        std::make_unique<RecordingSystem>(journal, "placeholder"), [this](std::uint16_t site, bool extended) {
          return std::make_unique<RecordingSystem>(journal, (extended ? "EA site " : "site ") + std::to_string(site));
        });
  }

  void send(std::uint32_t first, std::uint32_t second) {
    for (const ControlMessage& message : frameOf(first, second)) dispatcher->dispatch(message);
  }
  void confirmSite243() {
    for (int i = 0; i < 3; ++i) send(0xFD07133, 0xFD07133);
  }

  SystemJournal journal;
  std::unique_ptr<Dispatcher> dispatcher;
};

struct LabelledFrame {
  const char* label;  // as posted, with where it was posted
  std::uint32_t first;
  std::uint32_t second;
  std::vector<std::string> expected;
};

// DSD-FME's and LEDACS-ESK's labels, each turned into the call it confirms.
// The LEDACS-ESK words are written on air; their ESK top byte is taken off.
// Its voice words with no second message posted get one that names the
// labelled sender, so only channel and group are confirmed by them.
const LabelledFrame labelledFrames[] = {
    {"DSD-FME: Digital Group Call Assignment :: Group [00084] Source [00199670] LCN [05]", 0x18A0054, 0x1A30BF6,
     {"EA site 243: groupCall(5, 84, 199670, 0x10)"}},
    {"DSD-FME: Digital Group Call Update :: Group [22337] Source [00272923] LCN [01]", 0x1835741, 0x1A42A1B,
     {"EA site 243: groupCall(1, 22337, 272923, 0x10)"}},
    {"LEDACS-ESK: Digital Group Voice, LCN 4, group 22033, sender 271985 (B895611E3B BA426712E8)", 0x1895611,
     0x1A42671, {"EA site 243: groupCall(4, 22033, 271985, 0x10)"}},
    {"LEDACS-ESK: LCN 3, Sender 197864, Group 1123 (B870463003 BA304E8FD9)", 0x1870463, 0x1A304E8,
     {"EA site 243: groupCall(3, 1123, 197864, 0x10)"}},
    {"LEDACS-ESK: VOICE LCN 2, Sender 264978, Group 870 (B8403661CD BA40B122CC)", 0x1840366, 0x1A40B12,
     {"EA site 243: groupCall(2, 870, 264978, 0x10)"}},
    {"LEDACS-ESK: VOICE LCN 2, Sender 333909, Group 1123 (B850463581)", 0x1850463, 0x1A51855,
     {"EA site 243: groupCall(2, 1123, 333909, 0x10)"}},
    {"LEDACS-ESK: VOICE LCN 3, Sender 333909, Group 1123 (B8604632C2)", 0x1860463, 0x1A51855,
     {"EA site 243: groupCall(3, 1123, 333909, 0x10)"}},
    {"LEDACS-ESK: VOICE LCN 4, Sender 197864, Group 1123 (B880463F75)", 0x1880463, 0x1A304E8,
     {"EA site 243: groupCall(4, 1123, 197864, 0x10)"}},
    {"LEDACS-ESK: ACTIVE LCN 4, Sender 197864, Group 1123 (B890463DB4)", 0x1890463, 0x1A304E8,
     {"EA site 243: groupCall(4, 1123, 197864, 0x10)"}},
    {"DSD-FME 2024-03-26: Control Channel :: LCN [1] (FR_4 63CC1C12DC)", 0xFC07EEB, 0x63CC1C1,
     {"EA site 243: noteControlChannel(1)"}},
    {"DSD-FME 2024-04-13: System Information :: Control Channel LCN [02] (MSG_2 63CC1C2)", 0xFC07EEB, 0x63CC1C2,
     {"EA site 243: noteControlChannel(2)"}},
    {"DSD-FME: Patch :: Site [24] Source [138] Target [568]", 0xFE7008A, 0x1800238,
     {"EA site 243: notePatch(138, 138) '0'", "EA site 243: notePatch(138, 568) '0'"}},
    {"DSD-FME: System Dynamic Regroup :: SSN [120] SGID[00085] Target [0000410]", 0xFE70055, 0x780019A,
     {"EA site 243: notePatch(85, 85) '0'", "EA site 243: notePatch(85, 410) '0'"}},
    {"DSD-FME #252: System Dynamic Regroup :: SGID [00081] Target [0001155]", 0xFE70051, 0x4800483,
     {"EA site 243: notePatch(81, 81) '0'", "EA site 243: notePatch(81, 1155) '0'"}},
    {"DSD-FME #252: System Dynamic Regroup :: SGID [00081] Target [0001154]", 0xFE70051, 0x4800482,
     {"EA site 243: notePatch(81, 81) '0'", "EA site 243: notePatch(81, 1154) '0'"}},
    {"LEDACS-ESK: Patch (ADD) 00B5 Source, 0522 Target (5E700B5D02 4000522911)", 0xFE700B5, 0xE000522,
     {"EA site 243: notePatch(181, 181) '0'", "EA site 243: notePatch(181, 1314) '0'"}},
    {"DSD-FME: Unit Enable/Disable :: [Temporary Disable] Target [00008391]", 0xFB820C7, 0x00020C7,
     {"EA site 243: noteUnitEnable(8391, 0)"}},
    {"DSD-FME: Unit Enable/Disable :: [Temporary Disable] Target [334925]", 0xFBD1C4D, 0x0051C4D,
     {"EA site 243: noteUnitEnable(334925, 0)"}},
};

TEST_F(PostedWordsTest, SiteMessagesConfirmSite243WithoutItsStandardReading) {
  confirmSite243();
  EXPECT_EQ(dispatcher->currentSiteId(), 243);
  EXPECT_TRUE(dispatcher->currentSiteExtended());
  EXPECT_EQ(journal.linesWith("created"), (std::vector<std::string>{"placeholder: created", "EA site 243: created"}));
  EXPECT_EQ(standardSiteOf(0xFD07133), 51) << "the site a standard reading gives";
}

TEST_F(PostedWordsTest, EachLabelledFrameGivesTheCallItsLabelNames) {
  confirmSite243();
  for (const LabelledFrame& frame : labelledFrames) {
    SCOPED_TRACE(frame.label);
    journal.lines.clear();
    send(frame.first, frame.second);
    std::vector<std::string> calls;
    for (const std::string& line : journal.lines)
      if (line.find("periodicUpdate") == std::string::npos) calls.push_back(line);
    EXPECT_EQ(calls, frame.expected);
  }
  EXPECT_EQ(dispatcher->unplacedMessages(), 0u);
}

// The control channel named before the site is confirmed goes to its system.
TEST_F(PostedWordsTest, ControlChannelNamedBeforeTheSiteGoesToItsSystem) {
  send(0xFC07EEB, 0x63CC1C1);
  confirmSite243();
  EXPECT_EQ(journal.linesWith("EA site 243: noteControlChannel"),
            (std::vector<std::string>{"EA site 243: noteControlChannel(1)"}));
}

TEST_F(PostedWordsTest, KindsNotPlacedAreCountedNotCalled) {
  confirmSite243();
  journal.lines.clear();
  const std::uint32_t unknownKinds[][2] = {
      {0x0800000 | 0x54, 0x1A30BF6},  // 00001: a TDMA group call
      {0xF880000 | 0x1DB, 0xF880000 | 0x1DB},  // 11111 0001: a neighbour site
      {0xFE70055, 0x781019A},  // a regroup of a radio, not of a group
      {0xFC07EEB, 0x63CC1C0},  // no control channel
  };
  for (const auto& words : unknownKinds) send(words[0], words[1]);
  EXPECT_EQ(dispatcher->unplacedMessages(), 4u);
  EXPECT_TRUE(journal.linesWith("Call").empty());
  EXPECT_TRUE(journal.linesWith("Patch").empty());
}

// Every posted on-air word passes its check bits, and the vote over three
// copies, one with a bad bit, gives the labelled message.
FrameBits frameOfCopies(const std::vector<std::uint64_t>& copies) {
  FrameBits frame;
  for (std::uint64_t copy : copies)
    for (int bit = 39; bit >= 0; --bit) frame.append(static_cast<int>((copy >> bit) & 1));
  return frame;
}

std::vector<ReceivedMessage> voted(const std::vector<std::uint64_t>& copies) {
  MessageExtractor extractor;
  std::vector<ReceivedMessage> messages;
  auto keep = [&messages](const ReceivedMessage& message) { messages.push_back(message); };
  extractor.extractMessages(frameOfCopies(copies), keep);
  extractor.flushPending(keep);
  messages.erase(messages.begin());  // what the first frame finds pending
  return messages;
}

struct CopiesCase {
  const char* label;
  std::vector<std::uint64_t> copies;  // FR_1 .. FR_6 as posted
  std::uint32_t first;                // the words once voted, ESK taken off
  std::uint32_t second;
};

const CopiesCase copiesCases[] = {
    {"LEDACS-ESK readme, good copies: LCN 4, group 22033, sender 271985",
     {0xB895611E3B, 0x476A9EE1C4, 0xB895611E3B, 0xBA426712E8, 0x45BD98ED17, 0xBA426712E8}, 0x1895611, 0x1A42671},
    {"LEDACS-ESK readme, a bad bit in FR_1, FR_3 and FR_6",
     {0xB895611E3A, 0x476A9EE1C4, 0xB815611E3B, 0xBA426712E8, 0x45BD98ED17, 0xBA426792E8}, 0x1895611, 0x1A42671},
    {"understanding_frames: IDLE frame", {0x5C07EEB239, 0xA3F8114DC6, 0x5C07EEB239, 0xC3CC1C12DC, 0x3C33E3ED23,
                                          0xC3CC1C12DC}, 0xFC07EEB, 0x63CC1C1},
    {"understanding_frames: VOICE LCN 2, group 870, sender 264978",
     {0xB8403661CD, 0x47BFC99E32, 0xB8403661CD, 0xBA40B122CC, 0x45BF4EDD33, 0xBA40B122CC}, 0x1840366, 0x1A40B12},
    {"understanding_frames: LCN 3, group 1123, sender 197864",
     {0xB870463003, 0x478FB9CFFC, 0xB870463003, 0xBA304E8FD9, 0x45CFB17026, 0xBA304E8FD9}, 0x1870463, 0x1A304E8},
    {"understanding_frames: Site ID 243", {0x5D07133193, 0xA2F8ECCE6C, 0x5D07133193, 0x5D07133193, 0xA2F8ECCE6C,
                                           0x5D07133193}, 0xFD07133, 0xFD07133},
};

TEST(PostedCopiesTest, VotedCopiesPassTheirCheckAndGiveTheLabelledWords) {
  for (const CopiesCase& c : copiesCases) {
    SCOPED_TRACE(c.label);
    const std::vector<ReceivedMessage> messages = voted(c.copies);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].checkMismatches, 0);
    EXPECT_EQ(messages[1].checkMismatches, 0);
    EXPECT_FALSE(messages[0].secondOfFrame);
    EXPECT_TRUE(messages[1].secondOfFrame);
    EXPECT_EQ(messages[0].raw ^ eskMask, c.first);
    EXPECT_EQ(messages[1].raw ^ eskMask, c.second);
  }
}

// The words printed with ESK taken off pass once it is put back.
TEST(PostedCopiesTest, PrintedWordsPassWithTheEskByteBack) {
  for (std::uint64_t printed : {0xFC07EEB239ull, 0x63CC1C12DCull, 0x18A00540D7ull, 0x1A30BF6DBCull}) {
    const std::uint64_t onAir = printed ^ eskOnAir;
    MessageBuilder builder;
    for (int bit = 39; bit >= 0; --bit) builder.addBit(static_cast<int>((onAir >> bit) & 1));
    EXPECT_EQ(builder.checkMismatches(), 0) << std::hex << printed;
  }
}

TEST(PostedCopiesTest, LabelledWordsInTheSharedFilesAreTheOnesTested) {
  const auto frames = testing::edacsTestdata("ledacs-esk/understanding_frames.txt");
  const auto log = testing::edacsTestdata("dsd-fme-issues/cc-log-excerpts.txt");
  ZEMBRIX_SKIP_WITHOUT(frames);
  ZEMBRIX_SKIP_WITHOUT(log);
  const std::vector<std::uint64_t> firsts = testing::readCopies(frames, "1");
  for (std::uint64_t word : {0x5C07EEB239ull, 0xB8403661CDull, 0xB870463003ull, 0x5D07133193ull, 0xB850463581ull,
                             0xB8604632C2ull, 0xB880463F75ull, 0xB890463DB4ull, 0x5E700B5D02ull})
    EXPECT_NE(std::find(firsts.begin(), firsts.end(), word), firsts.end()) << std::hex << word;
  std::ifstream in(log);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const char* posted : {"FR_1 [18A00540D7] FR_4 [1A30BF6DBC]", "MSG_1 [FD07133] MSG_2 [FD07133]",
                             "MSG_1 [FC07EEB] MSG_2 [63CC1C2]", "MSG_1 [FE7008A] MSG_2 [1800238]",
                             "MSG_1 [FB820C7] MSG_2 [00020C7]", "MSG_1 [FE70051] MSG_2 [4800482]"})
    EXPECT_NE(text.find(posted), std::string::npos) << posted;
}

// --- choosing the layout -----------------------------------------------------

struct Handed {
  std::uint32_t word;
  char layout;  // 'S' standard, 'E' extended, '?' unknown
  friend bool operator==(const Handed&, const Handed&) = default;
};

void PrintTo(const Handed& handed, std::ostream* out) {
  *out << std::hex << handed.word << ' ' << handed.layout;
}

class AddressingHoldBackTest : public ::testing::Test {
 protected:
  AddressingHoldBack holdBack{AddressingMode::automatic, [this](const ControlMessage& message) {
                                handed.push_back({message.word, message.layoutUnknown ? '?'
                                                                : message.extended    ? 'E'
                                                                                      : 'S'});
                              }};
  std::vector<Handed> handed;

  void sendFrame(std::uint32_t first, std::uint32_t second) {
    for (const ControlMessage& message : frameOf(first, second, false)) holdBack.accept(message);
  }
  void sendFrame(const SynthFrame& frame) { sendFrame(frame.first, frame.second); }
  std::vector<Handed> handedAs(const std::vector<SynthFrame>& frames, char layout) {
    std::vector<Handed> expected;
    for (const SynthFrame& frame : frames) expected.insert(expected.end(), {{frame.first, layout}, {frame.second, layout}});
    return expected;
  }
};

const SynthFrame standardSite{siteWord(5, 1), idleWord};
const SynthFrame standardCall = callerCallFrame(2, 100, 1234);
const SynthFrame eaSite = extendedSiteFrame(243);
const SynthFrame eaCall = extendedGroupCallFrame(5, 84, 199670);

TEST_F(AddressingHoldBackTest, ThreeEaSiteFramesDecideAndReleaseWhatWaitedUnderEa) {
  const std::vector<SynthFrame> frames{eaCall, eaSite, eaCall, eaSite, eaCall, eaSite};
  for (const SynthFrame& frame : frames) {
    EXPECT_TRUE(handed.empty());
    sendFrame(frame);
  }
  EXPECT_TRUE(holdBack.decided());
  EXPECT_TRUE(holdBack.extended());
  EXPECT_EQ(handed, handedAs(frames, 'E'));
}

// A standard site's site message, whatever its site ID (51 has the bit an EA
// site message sets), stands alone in its frame: the site stays standard.
TEST_F(AddressingHoldBackTest, StandardSitesStayStandardWhateverTheirSiteId) {
  for (std::uint32_t site : {5u, 51u, 63u}) {
    SCOPED_TRACE(site);
    handed.clear();
    AddressingHoldBack fresh(AddressingMode::automatic, [this](const ControlMessage& m) {
      handed.push_back({m.word, m.layoutUnknown ? '?' : m.extended ? 'E' : 'S'});
    });
    const SynthFrame siteFrame{siteWord(site, 1), idleWord};
    const std::vector<SynthFrame> frames{standardCall, siteFrame, standardCall, siteFrame, {idleWord, siteWord(site, 1)},
                                         siteFrame, standardCall};
    for (const SynthFrame& frame : frames)
      for (const ControlMessage& m : frameOf(frame.first, frame.second, false)) fresh.accept(m);
    EXPECT_TRUE(fresh.decided());
    EXPECT_FALSE(fresh.extended());
    EXPECT_EQ(handed, handedAs(frames, 'S'));
  }
}

// A site that turns EA and back: the stretch between a standard and an EA
// site message is read as neither, the EA site messages never as standard
// ones (site 51), and the EA calls are read once the EA site is decided.
TEST_F(AddressingHoldBackTest, SwitchingLayoutsNeverReadsAStretchUnderTheOther) {
  const std::vector<SynthFrame> standard{standardSite, standardCall, standardSite, standardCall, standardSite};
  const std::vector<SynthFrame> ea{eaSite, eaCall, eaSite, eaCall, eaSite, eaCall};
  for (const SynthFrame& frame : standard) sendFrame(frame);
  sendFrame(standardCall);  // after the last standard site message: of either layout
  for (const SynthFrame& frame : ea) sendFrame(frame);
  sendFrame(standardCall);  // between EA and standard site messages
  for (const SynthFrame& frame : standard) sendFrame(frame);
  holdBack.flush();

  std::vector<Handed> expected = handedAs(standard, 'S');
  for (const Handed& h : handedAs({standardCall}, 'S')) expected.push_back(h);
  for (const Handed& h : handedAs({eaSite, eaCall, eaSite, eaCall, eaSite}, 'E')) expected.push_back(h);
  for (const Handed& h : handedAs({eaCall, standardCall}, '?')) expected.push_back(h);
  for (const Handed& h : handedAs(standard, 'S')) expected.push_back(h);
  EXPECT_EQ(handed, expected);
}

TEST_F(AddressingHoldBackTest, FixedLayoutsPassEverythingAtOnce) {
  for (AddressingMode mode : {AddressingMode::standard, AddressingMode::extended}) {
    std::vector<Handed> seen;
    AddressingHoldBack fixed(mode, [&seen](const ControlMessage& m) {
      seen.push_back({m.word, m.layoutUnknown ? '?' : m.extended ? 'E' : 'S'});
    });
    for (const ControlMessage& m : frameOf(eaSite.first, eaSite.second, false)) fixed.accept(m);
    const char layout = mode == AddressingMode::extended ? 'E' : 'S';
    EXPECT_EQ(seen, (std::vector<Handed>{{eaSite.first, layout}, {eaSite.second, layout}}));
    EXPECT_TRUE(fixed.decided());
  }
  EXPECT_EQ(parseAddressingMode("auto"), AddressingMode::automatic);
  EXPECT_EQ(parseAddressingMode("1"), AddressingMode::extended);
  EXPECT_EQ(parseAddressingMode("0"), AddressingMode::standard);
  EXPECT_EQ(parseAddressingMode("EA"), std::nullopt);
}

// The mask is chosen from EA site frames too: each counts once, and under
// the other mask they read as no site message.
TEST(ExtendedSiteMaskTest, EaSiteFramesDecideTheMask) {
  for (std::uint32_t mask : {eskMask, noMask}) {
    MaskSelector selector;
    for (int frame = 0; frame < 3; ++frame) {
      EXPECT_FALSE(selector.decided()) << frame;
      for (const SynthFrame& f : {eaSite, eaCall}) {
        selector.maskFor(f.first ^ mask, false, false);
        selector.maskFor(f.second ^ mask, false, true);
      }
    }
    EXPECT_TRUE(selector.decided());
    EXPECT_EQ(selector.mask(), mask);
  }
}

}  // namespace
}  // namespace zembrix
