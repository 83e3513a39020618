#include "scanner/scanner.h"

#include <gtest/gtest.h>

#include "doubles/scanner_wire_log.h"
#include "platform/settings.h"
#include "platform/text_screen.h"
#include "scanner/receiver_models.h"

namespace zembrix {
namespace {

using namespace std::string_literals;

const std::string channelA = "\xFE\xFE\x08\xE0\x05\x00\x25\x01\x51\x08\xFD"s;  // 851.0125
const std::string channelB = "\xFE\xFE\x08\xE0\x05\x00\x25\x01\x52\x08\xFD"s;  // 852.0125
const std::string parkFrame = "\xFE\xFE\x08\xE0\x05\x00\x00\x00\x54\x08\xFD"s;  // 854.0000

constexpr char untouched = '~';
constexpr std::uint8_t quiet = 5;

class ScannerTuneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings().reset();
    settings().quietColour = quiet;
    screen().clear();
    // Every marker cell starts with a character no marker uses, so a write shows.
    for (int row = 6; row <= 9; ++row) {
      screen().setTextPosition(row, 12);
      screen().writeText(std::string(1, untouched));
    }
    a.init(0, 1, noSecondNumber, "851.0125", 'S');
    b.init(1, 2, noSecondNumber, "852.0125", 'S');
    empty.init(2, 3, noSecondNumber, "", 'S');
    for (frequencyAssignment* channel : {&a, &b, &empty}) receiver.buildTuneCommand(*channel);
    line.forget();
  }
  char marker(int row) const { return screen().cell(row, 12).character; }
  std::uint8_t markerColour(int row) const { return screen().cell(row, 12).attribute; }

  testing::FakeMachine pc;
  testing::ReadyReceiverPort line{pc};
  R7000 receiver{&line.port, 9600};
  frequencyAssignment a, b, empty;
};

TEST_F(ScannerTuneTest, FollowingMovesTheMarkerAndSendsOnlyWhenTheChannelChanges) {
  receiver.tune(&a);
  EXPECT_EQ(line.bytes(), channelA);
  EXPECT_EQ(marker(6), '*');
  EXPECT_EQ(markerColour(6), quiet);
  EXPECT_EQ(receiver.tunedChannel, &a);

  line.forget();
  screen().setTextPosition(6, 12);
  screen().writeText(std::string(1, untouched));
  receiver.tune(&a);
  EXPECT_TRUE(line.bus.writes().empty());
  EXPECT_EQ(marker(6), untouched) << "the tuned channel again draws nothing";

  receiver.tune(&b);
  EXPECT_EQ(line.bytes(), channelB);
  EXPECT_EQ(marker(6), ' ');
  EXPECT_EQ(markerColour(6), quiet);
  EXPECT_EQ(marker(7), '*');
  EXPECT_EQ(receiver.tunedChannel, &b);
}

TEST_F(ScannerTuneTest, AChannelWithoutACommandIsTunedSilently) {
  ASSERT_FALSE(empty.hasTuneCommand());
  receiver.tune(&a);
  line.forget();
  receiver.tune(&empty);
  EXPECT_TRUE(line.bus.writes().empty());
  EXPECT_EQ(marker(6), ' ');
  EXPECT_EQ(marker(8), untouched);
  EXPECT_EQ(receiver.tunedChannel, &empty);

  screen().setTextPosition(6, 12);
  screen().writeText(std::string(1, untouched));
  receiver.tune(&empty);
  EXPECT_EQ(marker(6), untouched) << "it is the tuned channel now";
}

TEST_F(ScannerTuneTest, LettingGoParksWhenThereIsAParkFrequency) {
  struct Case {
    const char* parkLabel;  // nullptr: none
    std::string sent;
  };
  const Case cases[] = {{nullptr, ""}, {"cdv854.0000", parkFrame}};
  for (const Case& c : cases) {
    R7000 scanner(&line.port, 9600);
    if (c.parkLabel) {
      ASSERT_TRUE(scanner.setParkLabel(c.parkLabel));
    }
    scanner.tune(&a);
    line.forget();
    scanner.tune(nullptr);
    EXPECT_EQ(line.bytes(), c.sent) << (c.parkLabel ? c.parkLabel : "no park");
    EXPECT_EQ(marker(6), ' ');
    EXPECT_EQ(scanner.tunedChannel, nullptr);

    line.forget();
    scanner.tune(nullptr);
    EXPECT_TRUE(line.bus.writes().empty()) << "not tuned: nothing to let go";
    scanner.park();
    scanner.park();
    EXPECT_EQ(line.bytes(), c.sent + c.sent) << "park sends every time";
  }
}

TEST_F(ScannerTuneTest, AParkLabelThatWouldNotFitIsRefused) {
  EXPECT_FALSE(receiver.setParkLabel("cdv10000.0000"));
  EXPECT_EQ(receiver.parkEnabled, 0);
  EXPECT_EQ(receiver.parkChannel.label[0], '\0');
  EXPECT_TRUE(receiver.setParkLabel("cdv9999.9999"));
  EXPECT_EQ(std::string(receiver.parkChannel.label), "cdv9999.9999");
  EXPECT_EQ(receiver.parkEnabled, 1);
}

TEST_F(ScannerTuneTest, NoReceiverNeverSendsNorDraws) {
  NOSCANNER none;
  for (frequencyAssignment* channel : {&a, &b}) none.buildTuneCommand(*channel);
  ASSERT_TRUE(none.setParkLabel("cdv854.0000"));
  for (frequencyAssignment* channel : {&a, &b, static_cast<frequencyAssignment*>(nullptr), &a}) none.tune(channel);
  EXPECT_EQ(none.tunedChannel, &a);
  none.park();
  EXPECT_TRUE(line.bus.writes().empty());
  for (int row = 6; row <= 8; ++row) EXPECT_EQ(marker(row), untouched) << row;
}

}  // namespace
}  // namespace zembrix
