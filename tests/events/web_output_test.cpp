#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

#include "doubles/stuck_browser.h"
#include "events/event_json.h"
#include "events/event_targets.h"

namespace zembrix {
namespace {

TrackerEvent fireCall() {
  return {EventKind::callStart,
          {{"channel", std::int64_t{2}}, {"kind", std::string("group")}, {"target", std::int64_t{100}},
           {"target_title", std::string("Fire Dispatch")}}};
}

class WebOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WebServerOpened opened = openWebServer(WebAddress{"127.0.0.1", 0});
    ASSERT_TRUE(opened.server) << opened.error;
    port = opened.server->port();
    server = opened.server.get();
    fanOut.add(std::make_unique<WebOutput>(std::move(opened.server)));
  }
  std::string state() {
    httplib::Client client("127.0.0.1", port);
    auto result = client.Get("/state");
    return result ? result->body : "<no answer>";
  }
  // The server sends the picture a moment after it changed: the first state that has `text`.
  std::string stateWith(const std::string& text) {
    std::string now;
    for (int tries = 0; tries < 100000 && now.find(text) == std::string::npos; ++tries) now = state();
    return now;
  }

  WebServer* server = nullptr;
  int port = 0;
  EventFanOut fanOut{[] { return std::int64_t{1'766'552'400'000}; }, [] { return std::uint16_t{5}; }};
};

TEST_F(WebOutputTest, ThePictureFollowsThePublishedEvents) {
  std::string empty = stateWith("\"channels\":[]");
  EXPECT_NE(empty.find("\"calls\":[]"), std::string::npos) << "an empty picture before any event: " << empty;
  fanOut.publish(fireCall());
  std::string picture = stateWith("Fire Dispatch");
  EXPECT_NE(picture.find("\"target_title\":\"Fire Dispatch\""), std::string::npos) << picture;
  EXPECT_NE(picture.find("\"site\":{\"system\":5"), std::string::npos) << picture;
}

// Every event marks the picture changed; what the server sends is the picture after the last of them.
TEST_F(WebOutputTest, ABurstOfEventsEndsInThePictureAfterTheLast) {
  for (std::int64_t i = 0; i < 1000; ++i) {
    fanOut.publish({EventKind::callStart, {{"channel", std::int64_t{2}}, {"target", 100 + i}}});
  }
  EXPECT_NE(stateWith("\"target\":1099").find("\"target\":1099"), std::string::npos);
}

TEST_F(WebOutputTest, AHungBrowsersLossesAreCountedInTheDecoderStateAndOnRow43) {
  DecoderStateFigures none;
  fanOut.addDropsTo(none);
  EXPECT_NE(eventJsonLine(decoderStateEvent(none), 0, 5).find("\"web_dropped\":0"), std::string::npos);
  EXPECT_TRUE(fanOut.newDropNotices().empty());

  testing::StuckBrowser stuck(port);
  ASSERT_TRUE(stuck.connected());
  // Far more than the socket buffers and the browser's queue hold together.
  const std::string big(64 * 1024, 'x');
  for (int i = 0; i < 2000; ++i) server->publish(big);
  DecoderStateFigures figures;
  fanOut.addDropsTo(figures);
  ASSERT_EQ(figures.otherDrops.size(), 1u);
  EXPECT_STREQ(figures.otherDrops[0].field, "web_dropped");
  const std::uint64_t dropped = figures.otherDrops[0].dropped;
  EXPECT_GT(dropped, 0u);
  EXPECT_NE(eventJsonLine(decoderStateEvent(figures), 0, 5).find("\"web_dropped\":" + std::to_string(dropped)),
            std::string::npos);
  std::vector<std::string> notices = fanOut.newDropNotices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "TRACKWEB dropped " + std::to_string(dropped) + " updates: a browser is too slow");
}

// A browser is sent the whole picture once, then what changed.
TEST_F(WebOutputTest, ABrowserGetsThePictureOnceAndThenItsChanges) {
  for (std::int64_t channel = 2; channel <= 20; ++channel) {
    fanOut.publish({EventKind::callStart, {{"channel", channel}, {"target", 1000 + channel}}});
  }
  stateWith("\"target\":1020");
  httplib::Client client("127.0.0.1", port);
  std::string received;
  std::size_t events = 0;
  client.Get("/events", [&](const char* data, std::size_t length) {
    received.append(data, length);
    for (std::size_t at = received.find("\n\n"); at != std::string::npos; at = received.find("\n\n")) {
      std::string event = received.substr(0, at);
      received.erase(0, at + 2);
      if (event.rfind("data: ", 0) != 0) continue;
      if (++events == 1) {
        EXPECT_NE(event.find("\"target\":1002"), std::string::npos) << "the whole picture first: " << event;
        fanOut.publish({EventKind::callStart, {{"channel", std::int64_t{21}}, {"target", std::int64_t{2021}}}});
        continue;
      }
      if (event.find("2021") == std::string::npos) continue;
      EXPECT_NE(event.find("\"changes\":true"), std::string::npos) << event;
      EXPECT_EQ(event.find("\"target\":1002"), std::string::npos) << "a channel that did not change: " << event;
      EXPECT_LT(event.size(), 1000u) << event;
      return false;
    }
    return true;
  });
  EXPECT_GE(events, 2u);
}

}  // namespace
}  // namespace zembrix
