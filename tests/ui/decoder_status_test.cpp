#include "ui/decoder_status.h"

#include <gtest/gtest.h>

#include "decode/capture.h"
#include "platform/common/settings.h"
#include "platform/pc/text_screen.h"

namespace zembrix {
namespace {

class DecoderStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings().reset();
    programCapture().reset();
    screen().setVideoMode(43);
    screen().clear();
    inputs.now = 1000;
    status.showDecoderStatus("PCR1000", inputs);
  }
  void TearDown() override { screen().setVideoMode(25); }

  std::string at(int row, int column, int length) const { return screen().rowText(row).substr(column - 1, length); }

  DecoderStatusLine status;
  DecoderStatusInputs inputs;
};

TEST_F(DecoderStatusTest, FirstCallDrawsTheFixedParts) {
  EXPECT_EQ(at(1, 33, 8), "Scanner:");
  EXPECT_EQ(screen().cell(1, 33).attribute, 2);
  EXPECT_EQ(at(1, 42, 7), "PCR1000");
  EXPECT_EQ(screen().cell(1, 42).attribute, 7);
  EXPECT_EQ(at(1, 53, 27), "Status: Please  Acc: Wait %");
  EXPECT_EQ(at(1, 61, 6), "Please");
  EXPECT_EQ(at(1, 74, 4), "Wait");
  EXPECT_EQ(at(1, 1, 27), std::string(27, ' ')) << "nothing else on the first call";
}

TEST_F(DecoderStatusTest, QualityFromAllMessagesWhenEnoughGoodOnesArrived) {
  struct Case {
    std::uint32_t good, bad;
    const char* word;
    const char* figure;
    std::uint8_t colour;
  };
  const Case cases[] = {{900, 100, "Hi-Qual", " 90.0", 7}, {850, 150, "Hi-Qual", " 85.0", 7},
                        {800, 200, "DX Rcv ", " 80.0", 14}};
  for (const Case& c : cases) {
    DecoderStatusLine line;
    DecoderStatusInputs start{1000, 0, 0, 0, nullptr};
    line.showDecoderStatus("x", start);
    DecoderStatusInputs later{1002, c.good, c.bad, 0, nullptr};
    line.showDecoderStatus("x", later);
    EXPECT_EQ(at(1, 61, 7), c.word) << c.good;
    EXPECT_EQ(at(1, 74, 5), c.figure) << c.good;
    EXPECT_EQ(screen().cell(1, 74).attribute, c.colour) << c.good;
  }
}

TEST_F(DecoderStatusTest, WithoutGoodMessagesTellsWhetherTheInputMoves) {
  inputs.now += 2;
  status.showDecoderStatus("x", inputs);
  EXPECT_EQ(at(1, 61, 7), "WantCTS");
  EXPECT_EQ(at(1, 74, 5), "  0.0");
  EXPECT_EQ(screen().cell(1, 61).attribute, 12);

  programCapture().seenHigh() = 0x10;
  programCapture().seenLow() = 0xEF;  // CTS seen set, never clear
  inputs.now += 2;
  status.showDecoderStatus("x", inputs);
  EXPECT_EQ(at(1, 61, 7), "WantCTS");

  programCapture().seenHigh() = 0x10;
  programCapture().seenLow() = 0x10;
  inputs.now += 2;
  inputs.goodMessages = 20;  // not more than 20 new good ones
  status.showDecoderStatus("x", inputs);
  EXPECT_EQ(at(1, 61, 7), "sig?inv");
  EXPECT_EQ(at(1, 74, 5), "  0.0");
  EXPECT_EQ(screen().cell(1, 74).attribute, 12);
  EXPECT_EQ(programCapture().seenHigh(), 0);
  EXPECT_EQ(programCapture().seenLow(), 0);
}

TEST_F(DecoderStatusTest, QualityWaitsTwoSecondsAndDataLossShowsFromTheSecond) {
  inputs.now += 1;
  inputs.dataLost = 5;
  status.showDecoderStatus("x", inputs);
  EXPECT_EQ(at(1, 61, 6), "Please");
  EXPECT_EQ(at(2, 68, 10), std::string(10, ' '));

  inputs.now += 1;
  inputs.dataLost = 1;
  status.showDecoderStatus("x", inputs);
  EXPECT_EQ(at(2, 68, 10), std::string(10, ' '));
  inputs.now += 2;
  inputs.dataLost = 2;
  status.showDecoderStatus("x", inputs);
  EXPECT_EQ(at(2, 68, 13), "Data Lost 2 t") << "the rest lies past column 80";
}

TEST_F(DecoderStatusTest, SignalThatStopsAfterGoodMessagesShowsTheHintOfAStillPin) {
  programCapture().seenHigh() = 0x10;
  programCapture().seenLow() = 0x10;
  inputs.now += 2;
  inputs.goodMessages = 300;
  status.showDecoderStatus("x", inputs);
  EXPECT_EQ(at(1, 61, 7), "Hi-Qual");
  inputs.now += 5;  // no edge since
  status.showDecoderStatus("x", inputs);
  EXPECT_EQ(at(1, 61, 7), "WantCTS");
}

TEST_F(DecoderStatusTest, EndOfInputBringsTheFiguresUpToDateAtOnce) {
  inputs.now += 1;
  inputs.goodMessages = 132;
  status.showDecoderStatus("x", inputs);
  EXPECT_EQ(at(1, 61, 6), "Please") << "one second is too soon while input goes on";
  inputs.inputEnded = true;
  status.showDecoderStatus("x", inputs);
  EXPECT_EQ(at(1, 61, 7), "Ended  ");
  EXPECT_EQ(at(1, 74, 5), "100.0");
}

// The last stretch of a recording is short, so it holds few new messages: that
// must not read as a pin that does not move, nor the figure drop to nothing.
TEST_F(DecoderStatusTest, EndOfInputSaysSoWhateverTheLastStretchHeld) {
  struct Case {
    std::uint32_t goodAtEnd, badAtEnd;
    const char* figure;
    std::uint8_t colour;
  };
  const Case cases[] = {{305, 0, "100.0", 7}, {310, 90, " 77.5", 14}, {0, 0, "  0.0", 12}};
  for (const Case& c : cases) {
    DecoderStatusLine line;
    DecoderStatusInputs during{1000, 0, 0, 0, nullptr};
    line.showDecoderStatus("x", during);
    during.now += 2;
    during.goodMessages = c.goodAtEnd > 5 ? c.goodAtEnd - 5 : 0;
    line.showDecoderStatus("x", during);
    programCapture().seenHigh() = 0x10;
    programCapture().seenLow() = 0x10;
    DecoderStatusInputs ended{1003, c.goodAtEnd, c.badAtEnd, 0, nullptr, true};
    line.showDecoderStatus("x", ended);
    EXPECT_EQ(at(1, 61, 7), "Ended  ") << c.goodAtEnd;
    EXPECT_EQ(at(1, 74, 5), c.figure) << c.goodAtEnd;
    EXPECT_EQ(screen().cell(1, 61).attribute, c.colour) << c.goodAtEnd;
    ended.now += 10;
    line.showDecoderStatus("x", ended);
    EXPECT_EQ(at(1, 61, 7), "Ended  ") << "later refreshes keep it: " << c.goodAtEnd;
  }
}

TEST_F(DecoderStatusTest, MaskInUseInTheLastColumnOnceDecided) {
  EXPECT_EQ(at(1, 80, 1), " ") << "not on the first call";
  struct Case {
    std::uint32_t mask;
    bool decided;
    const char* letter;
    std::uint8_t colour;
  };
  const Case cases[] = {{eskMask, false, "?", 2}, {eskMask, true, "E", 7}, {noMask, true, "S", 7}};
  for (const Case& c : cases) {
    inputs.now += 2;
    inputs.goodMessages += 100;
    inputs.mask = c.mask;
    inputs.maskDecided = c.decided;
    status.showDecoderStatus("x", inputs);
    EXPECT_EQ(at(1, 79, 2), std::string("%") + c.letter) << c.letter;
    EXPECT_EQ(screen().cell(1, 80).attribute, c.colour) << c.letter;
  }
}

TEST_F(DecoderStatusTest, CorrectionModeShowsInTheBlanksAfterTheDescription) {
  for (bool correcting : {false, true}) {
    inputs.correcting = correcting;
    inputs.description = "E-GE with a description longer than the field";
    status.showDecoderStatus("x", inputs);
    EXPECT_EQ(at(1, 28, 5), correcting ? "  C  " : "     ");
    EXPECT_EQ(at(1, 33, 8), "Scanner:");
  }
}

TEST_F(DecoderStatusTest, ExtendedAddressingShowsInTheBlanksAfterTheDescriptionOnceDecided) {
  struct Case {
    bool extended, decided, correcting;
    const char* shown;
  };
  const Case cases[] = {{true, false, false, "     "}, {false, true, false, "     "}, {true, true, false, "EA   "},
                        {true, true, true, "EAC  "}, {false, true, true, "  C  "}};
  for (const Case& c : cases) {
    inputs.extendedAddressing = c.extended;
    inputs.addressingDecided = c.decided;
    inputs.correcting = c.correcting;
    inputs.description = "E-GE with a description longer than the field";
    status.showDecoderStatus("x", inputs);
    EXPECT_EQ(at(1, 28, 5), c.shown) << c.extended << c.decided << c.correcting;
    EXPECT_EQ(at(1, 33, 8), "Scanner:");
  }
}

TEST_F(DecoderStatusTest, DescriptionOrAnalyzingCutTo27) {
  status.showDecoderStatus("x", inputs);
  EXPECT_EQ(at(1, 1, 31), "Analyzing" + std::string(22, ' '));
  inputs.description = "E-GE with a description longer than the field";
  status.showDecoderStatus("x", inputs);
  EXPECT_EQ(at(1, 1, 28), "E-GE with a description lon ");
}

}  // namespace
}  // namespace zembrix
