/*
 * Checks when a receiver sends and what it remembers, using a table-driven model on a port that is
 * ready to send. tune() compares the address of the command with tunedCommand and sends only on a
 * change, a null command lets go and parks, and park() and retune() send regardless of what went
 * before. Because the pointer is kept, a command has to stay in place while it is tuned. The line
 * log is cleared before each step whose output is checked.
 */
#include "scanner/scanner.h"

#include <gtest/gtest.h>

#include "doubles/scanner_wire_log.h"
#include "scanner/receiver_models.h"

namespace zembrix {
namespace {

using namespace std::string_literals;

// 851.0125 MHz is 0851012500 Hz, sent in pairs of decimal digits from the low end: 00 25 01 51 08.
// The s suffix keeps the zero bytes, where a plain literal would end at the first one.
const std::string channelA = "\xFE\xFE\x08\xE0\x05\x00\x25\x01\x51\x08\xFD"s;  // 851.0125
const std::string channelB = "\xFE\xFE\x08\xE0\x05\x00\x25\x01\x52\x08\xFD"s;  // 852.0125
const std::string parkFrame = "\xFE\xFE\x08\xE0\x05\x00\x00\x00\x54\x08\xFD"s;  // 854.0000

class ScannerTuneTest : public ::testing::Test {
 protected:
  // The receiver is built before this runs, so anything sent while making it is not counted in the
  // tests.
  void SetUp() override { line.forget(); }

  testing::FakeMachine pc;
  testing::ReadyReceiverPort line{pc};
  TableScanner receiver{*receiverModel("R7000"), &line.port, 9600};
  TuneCommand a = receiver.buildTuneCommand("851.0125");
  TuneCommand b = receiver.buildTuneCommand("852.0125");
  TuneCommand empty = receiver.buildTuneCommand("");
};

TEST_F(ScannerTuneTest, FollowingSendsOnlyWhenTheCommandChanges) {
  receiver.tune(&a);
  EXPECT_EQ(line.bytes(), channelA);
  EXPECT_EQ(receiver.tunedCommand, &a);

  line.forget();
  receiver.tune(&a);
  EXPECT_TRUE(line.bus.writes().empty()) << "the tuned command again sends nothing";

  receiver.tune(&b);
  EXPECT_EQ(line.bytes(), channelB);
  EXPECT_EQ(receiver.tunedCommand, &b);
}

TEST_F(ScannerTuneTest, AChannelWithoutACommandIsTunedSilently) {
  ASSERT_TRUE(empty.empty());
  receiver.tune(&a);
  line.forget();
  // The empty command still becomes the tuned one. The receiver itself stays on channel A, yet
  // going back to A counts as a change and is sent again.
  receiver.tune(&empty);
  EXPECT_TRUE(line.bus.writes().empty());
  EXPECT_EQ(receiver.tunedCommand, &empty);
  receiver.tune(&a);
  EXPECT_EQ(line.bytes(), channelA) << "so the channel before it is sent again";
}

TEST_F(ScannerTuneTest, LettingGoParksWhenThereIsAParkFrequency) {
  struct Case {
    const char* parkLabel;  // nullptr: none
    std::string sent;
  };
  const Case cases[] = {{nullptr, ""}, {"cdv854.0000", parkFrame}};
  for (const Case& c : cases) {
    // A scanner for each case, because a park label once set would carry over into the next.
    TableScanner scanner(*receiverModel("R7000"), &line.port, 9600);
    if (c.parkLabel) {
      ASSERT_TRUE(scanner.setParkLabel(c.parkLabel));
    }
    scanner.tune(&a);
    line.forget();
    scanner.tune(nullptr);
    EXPECT_EQ(line.bytes(), c.sent) << (c.parkLabel ? c.parkLabel : "no park");
    EXPECT_EQ(scanner.tunedCommand, nullptr);

    line.forget();
    scanner.tune(nullptr);
    EXPECT_TRUE(line.bus.writes().empty()) << "not tuned: nothing to let go";
    // Unlike tune(nullptr), park() does not look at whether anything is tuned, so two calls send
    // two frames, or none without a park frequency.
    scanner.park();
    scanner.park();
    EXPECT_EQ(line.bytes(), c.sent + c.sent) << "park sends every time";
  }
}

// A receiver whose serial adapter was unplugged missed what was sent meanwhile.
TEST_F(ScannerTuneTest, RetuningSendsWhereTheReceiverShouldBeNow) {
  struct Case {
    const char* name;
    const char* parkLabel;  // nullptr: none
    bool tuned;
    std::string sent;
  };
  const Case cases[] = {{"on a call", "cdv854.0000", true, channelA},
                        {"parked", "cdv854.0000", false, parkFrame},
                        {"nowhere to park", nullptr, false, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableScanner scanner(*receiverModel("R7000"), &line.port, 9600);
    if (c.parkLabel) {
      ASSERT_TRUE(scanner.setParkLabel(c.parkLabel));
    }
    scanner.tune(&a);
    if (!c.tuned) scanner.tune(nullptr);
    line.forget();
    // The command has not changed, so tune() would stay silent here. retune() sends the tuned
    // command or, with nothing tuned, the park command, and leaves tunedCommand as it was.
    scanner.retune();
    EXPECT_EQ(line.bytes(), c.sent);
    EXPECT_EQ(scanner.tunedCommand, c.tuned ? &a : nullptr);
  }
}

// cdv9999.9999 has 12 characters and is accepted, cdv10000.0000 has 13 and is not. A refused label
// changes neither parkLabel nor parkEnabled.
TEST_F(ScannerTuneTest, AParkLabelThatWouldNotFitIsRefused) {
  EXPECT_FALSE(receiver.setParkLabel("cdv10000.0000"));
  EXPECT_EQ(receiver.parkEnabled, 0);
  EXPECT_EQ(receiver.parkLabel, "");
  EXPECT_TRUE(receiver.setParkLabel("cdv9999.9999"));
  EXPECT_EQ(receiver.parkLabel, "cdv9999.9999");
  EXPECT_EQ(receiver.parkEnabled, 1);
}

TEST_F(ScannerTuneTest, NoReceiverNeverSends) {
  NOSCANNER none;
  TuneCommand noneA = none.buildTuneCommand("851.0125");
  EXPECT_TRUE(noneA.empty());
  // The label is accepted although this model can make no command of it, so success here does not
  // promise that parking sends anything.
  ASSERT_TRUE(none.setParkLabel("cdv854.0000"));
  EXPECT_TRUE(none.parkCommand.empty());
  // The cast gives all three entries the same type, which the list needs. A bare nullptr would not
  // compile.
  for (const TuneCommand* command : {&noneA, static_cast<TuneCommand*>(nullptr), &noneA}) none.tune(command);
  EXPECT_EQ(none.tunedCommand, &noneA);
  none.park();
  EXPECT_TRUE(line.bus.writes().empty());
}

}  // namespace
}  // namespace zembrix
