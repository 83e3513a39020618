// A link the tracker relies on (a network receiver, a broker) that goes away:
// its line stays on the response row however often something else is written
// there, until the link is back.
#include "frame/link_notices.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "doubles/channel_parties.h"
#include "doubles/fake_keyboard.h"
#include "doubles/mosquitto_broker.h"
#include "doubles/scanner_loopback_listener.h"
#include "doubles/scripted_clock.h"
#include "doubles/ui_screen_test.h"
#include "events/event_outputs.h"
#include "events/mqtt_output.h"
#include "frame/main_loop.h"
#include "frame/time_of_day.h"
#include "platform/common/notices.h"
#include "platform/common/screen_map.h"
#include "platform/pc/text_screen.h"
#include "scanner/receiver_models.h"
#include "scanner/rigctl_scanner.h"

namespace zembrix {
namespace {

using testing::LoopbackListener;
using testing::MosquittoBroker;

constexpr std::int64_t oneSecondNs = 1'000'000'000;
constexpr int waitLimitMs = 20000;
// What a new site writes over the response row.
const std::string importCounts = "Imported 3 Groups, 2 Radios, 0 Patches, 0 MsgText";

class LinkNoticesTest : public testing::ScreenTest {
 protected:
  // The loop refreshes as the tracker does, every five seconds of its clock.
  std::unique_ptr<MainLoop> loopFor(const Scanner* receiver) {
    MainLoopStages stages;
    stages.timeOfDay = timeOfDayFrom(dayClock, 0, 1700000000);
    stages.periodicRefresh = [this, receiver] { repeatLinksDown(receiver, events); };
    return std::make_unique<MainLoop>(keyboard, stages);
  }
  std::string responseRowAfter(MainLoop& loop, int seconds) {
    dayClock.advance(seconds * oneSecondNs);
    loop.runPass();
    std::string text = screen().rowText(layout::responseRow);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  static void writeImportCounts() {
    screen().setTextPosition(layout::responseRow, 1);
    screen().writeText(testing::pad(importCounts, layout::ruleWidth));
  }
  // The link is down and its line shown: a new site's counts cover it until
  // the next refresh, which shows it again.
  void expectShownAgainAtTheNextRefresh(MainLoop& loop, const std::string& downLine) {
    EXPECT_EQ(responseRowAfter(loop, 5), downLine);
    writeImportCounts();
    EXPECT_EQ(responseRowAfter(loop, 1), importCounts) << "shown again at a refresh, not at every pass";
    EXPECT_EQ(responseRowAfter(loop, 4), downLine);
    writeImportCounts();
    EXPECT_EQ(responseRowAfter(loop, 5), downLine);
  }
  // Back again: told once, and what covers it then stays.
  void expectToldOnceWhenBack(MainLoop& loop, const std::string& backLine) {
    EXPECT_EQ(responseRowAfter(loop, 0), backLine);
    writeImportCounts();
    EXPECT_EQ(responseRowAfter(loop, 5), importCounts);
    EXPECT_EQ(responseRowAfter(loop, 5), importCounts);
  }

  testing::FakeKeyboard keyboard;
  testing::ScriptedClock dayClock;
  EventFanOut events{[] { return std::int64_t{0}; }, [] { return std::uint16_t{0}; }};
};

bool serviceUntil(Rigctl& receiver, const std::function<bool()>& condition) {
  for (int step = 0; step < 100 && !condition(); ++step) receiver.connection().service(100);
  return condition();
}

TEST_F(LinkNoticesTest, ARigctlReceiverThatCannotBeReachedStaysToldUntilItIsBack) {
  auto program = std::make_unique<LoopbackListener>();
  ASSERT_TRUE(program->bound());
  const std::uint16_t port = program->port();
  const std::string label = "RIGCTL 127.0.0.1:" + std::to_string(port);
  testing::ScriptedClock linkClock;
  Rigctl receiver{*receiverModel("RIGCTL"), NetworkAddress{"127.0.0.1", port}, linkClock};
  std::unique_ptr<MainLoop> loop = loopFor(&receiver);
  ASSERT_TRUE(program->accept());
  ASSERT_TRUE(serviceUntil(receiver, [&] { return receiver.connection().connected(); }));
  writeImportCounts();
  EXPECT_EQ(responseRowAfter(*loop, 5), importCounts) << "a link that works says nothing";

  program.reset();
  ASSERT_TRUE(serviceUntil(receiver, [&] { return receiver.linkDownNotice() == label + ": Connection refused"; }))
      << receiver.linkDownNotice();
  expectShownAgainAtTheNextRefresh(*loop, label + ": Connection refused");

  LoopbackListener restarted(port);
  ASSERT_TRUE(restarted.bound()) << "port " << port << " was taken meanwhile";
  linkClock.advance(oneSecondNs);
  ASSERT_TRUE(serviceUntil(receiver, [&] { return receiver.connection().connected(); }));
  EXPECT_EQ(receiver.linkDownNotice(), "");
  expectToldOnceWhenBack(*loop, label + ": connected");
}

TEST_F(LinkNoticesTest, ABrokerThatGoesAwayStaysToldUntilItIsBack) {
  if (!MosquittoBroker::available())
    GTEST_SKIP() << MosquittoBroker::program << " is not installed (Debian package mosquitto)";
  MosquittoBroker broker;
  ASSERT_TRUE(broker.start()) << broker.log();
  MqttOutputOpened opened = openMqttOutput({broker.address(), "zembrix", {}});
  ASSERT_TRUE(opened.output) << opened.error;
  MqttPublisher& publisher = opened.output->publisher();
  events.add(std::move(opened.output));
  ASSERT_TRUE(publisher.waitForConnected(true, waitLimitMs));
  std::unique_ptr<MainLoop> loop = loopFor(nullptr);
  writeImportCounts();
  EXPECT_EQ(responseRowAfter(*loop, 5), importCounts) << "a broker that is there says nothing";

  broker.kill();
  ASSERT_TRUE(publisher.waitForConnected(false, waitLimitMs));
  ASSERT_FALSE(publisher.waitForAnswer(waitLimitMs)) << "the loss is noted";
  const std::string away = publisher.awayNotice();
  EXPECT_EQ(away.rfind("TRACKMQTT: the broker at " + broker.address() + " is away (", 0), 0u) << away;
  expectShownAgainAtTheNextRefresh(*loop, away);

  ASSERT_TRUE(broker.start()) << broker.log();
  ASSERT_TRUE(publisher.waitForConnected(true, waitLimitMs));
  EXPECT_EQ(publisher.awayNotice(), "");
  // The tracker shows the output's own change lines at its refresh.
  for (std::string& notice : events.takeOutputNotices()) postNotice(std::move(notice));
  expectToldOnceWhenBack(*loop, "TRACKMQTT: the broker at " + broker.address() + " is back");
}

}  // namespace
}  // namespace zembrix
