#include "scanner/rigctl_scanner.h"

#include <gtest/gtest.h>

#include <functional>

#include "doubles/scanner_loopback_listener.h"
#include "doubles/scripted_clock.h"
#include "platform/common/notices.h"

namespace zembrix {
namespace {

using testing::LoopbackListener;

bool serviceUntil(Rigctl& receiver, const std::function<bool()>& condition) {
  for (int step = 0; step < 100 && !condition(); ++step) receiver.connection().service(100);
  return condition();
}

class RigctlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer.bound());
    takeNotices();
    ASSERT_TRUE(peer.accept()) << "the receiver connects when it is made";
    ASSERT_TRUE(serviceUntil(receiver, [&] { return receiver.connection().connected(); }));
    ASSERT_TRUE(receiver.setParkLabel("cdv854.0000"));
  }
  void TearDown() override { takeNotices(); }

  LoopbackListener peer;
  testing::ScriptedClock clock;
  Rigctl receiver{*receiverModel("RIGCTL"), NetworkAddress{"127.0.0.1", peer.port()}, clock};
  TuneCommand a = receiver.buildTuneCommand("851.0125");
  TuneCommand b = receiver.buildTuneCommand("852.0125");
};

TEST_F(RigctlTest, FollowsCallsAndParksWithOneLinePerChange) {
  receiver.tune(&a);
  receiver.tune(&a);
  receiver.tune(&b);
  receiver.tune(nullptr);
  EXPECT_EQ(peer.readLines(3), "F 851012500\nF 852012500\nF 854000000\n");
  EXPECT_EQ(peer.readWaiting(), "");
  EXPECT_EQ(receiver.port, nullptr) << "the serial port is not the receiver's";
}

TEST_F(RigctlTest, ARefusedCommandIsShownAndAnAcceptedOneIsNot) {
  receiver.tune(&a);
  ASSERT_EQ(peer.readLines(1), "F 851012500\n");
  peer.write("RPRT 0\nRPRT -11\n");
  std::vector<std::string> notices;
  ASSERT_TRUE(serviceUntil(receiver, [&] {
    for (std::string& notice : takeNotices()) notices.push_back(std::move(notice));
    return !notices.empty();
  }));
  EXPECT_EQ(notices, std::vector<std::string>{"RIGCTL " + peer.address() + " refused a command: RPRT -11"});
}

TEST_F(RigctlTest, APeerThatComesBackIsToldTheLatestFrequency) {
  receiver.tune(&a);
  ASSERT_EQ(peer.readLines(1), "F 851012500\n");
  peer.closePeer();
  receiver.tune(&b);  // returns at once whether or not the loss is known yet
  ASSERT_TRUE(serviceUntil(receiver, [&] { return receiver.connection().connectionsMade() == 2; }));
  ASSERT_TRUE(peer.accept());
  EXPECT_EQ(peer.readLines(1), "F 852012500\n");
  receiver.tune(nullptr);
  EXPECT_EQ(peer.readLines(1), "F 854000000\n");
  EXPECT_EQ(receiver.tunedCommand, nullptr);
}

// Parking without a park frequency leaves the receiver on no call of ours, so
// a peer that restarts then must not be sent the last call's frequency.
TEST(RigctlParkTest, APeerThatComesBackAfterAParkIsToldOnlyTheParkFrequency) {
  struct Case {
    const char* parkLabel;  // nullptr: none
    std::string parked;     // sent at the park and again to the returning peer
  };
  const Case cases[] = {{nullptr, ""}, {"cdv854.0000", "F 854000000\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parkLabel ? c.parkLabel : "no park");
    LoopbackListener peer;
    ASSERT_TRUE(peer.bound());
    testing::ScriptedClock clock;
    Rigctl receiver{*receiverModel("RIGCTL"), NetworkAddress{"127.0.0.1", peer.port()}, clock};
    ASSERT_TRUE(peer.accept());
    ASSERT_TRUE(serviceUntil(receiver, [&] { return receiver.connection().connected(); }));
    TuneCommand a = receiver.buildTuneCommand("851.0125");
    TuneCommand b = receiver.buildTuneCommand("852.0125");
    if (c.parkLabel) {
      ASSERT_TRUE(receiver.setParkLabel(c.parkLabel));
    }
    int parkLines = c.parked.empty() ? 0 : 1;

    receiver.tune(&a);
    receiver.tune(nullptr);
    ASSERT_EQ(peer.readLines(1 + parkLines), "F 851012500\n" + c.parked);
    peer.closePeer();
    ASSERT_TRUE(serviceUntil(receiver, [&] { return receiver.connection().connectionsMade() == 2; }));
    ASSERT_TRUE(peer.accept());
    // The next call's line shows whatever was replayed before it.
    receiver.tune(&b);
    EXPECT_EQ(peer.readLines(parkLines + 1), c.parked + "F 852012500\n");
    takeNotices();
  }
}

TEST(RigctlRepliesTest, OnlyRefusalsBecomeNotices) {
  struct Case {
    std::vector<std::string> chunks;
    std::vector<std::string> notices;
  };
  const std::string refused = "RIGCTL 127.0.0.1:4532 refused a command: ";
  const Case cases[] = {
      {{"RPRT 0\n"}, {}},
      {{"RPRT -1\n"}, {refused + "RPRT -1"}},
      {{"RPR", "T -9\r", "\n"}, {refused + "RPRT -9"}},
      {{"851012500\nRPRT 0\n"}, {}},
      {{"RPRT 0\nRPRT -8\nRPRT 0\nRPRT 1\n"}, {refused + "RPRT -8", refused + "RPRT 1"}},
      {{"RPRT x\n"}, {refused + "RPRT x"}},
      {{"RPRT -4"}, {}},
      {{std::string(400, 'A') + "RPRT -3\nRPRT -2\n"}, {refused + "RPRT -2"}},
  };
  for (const Case& c : cases) {
    takeNotices();
    RigctlReplies replies("RIGCTL 127.0.0.1:4532");
    for (const std::string& chunk : c.chunks) replies.take(chunk);
    EXPECT_EQ(takeNotices(), c.notices) << c.chunks.front().substr(0, 20);
  }
}

}  // namespace
}  // namespace zembrix
