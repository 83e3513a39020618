#include "platform/net/web_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "doubles/raw_http.h"
#include "doubles/scripted_clock.h"
#include "doubles/stuck_browser.h"

namespace zembrix {
namespace {

std::unique_ptr<WebServer> startServer() {
  WebServerOpened opened = openWebServer(WebAddress{"127.0.0.1", 0});
  EXPECT_TRUE(opened.server) << opened.error;
  return std::move(opened.server);
}

// The first server-sent event of "/events", read as a browser would.
std::string firstEvent(int port) {
  httplib::Client client("127.0.0.1", port);
  std::string received;
  client.Get("/events", [&](const char* data, std::size_t length) {
    received.append(data, length);
    return received.find("\n\n") == std::string::npos;
  });
  return received;
}

// A browser reading "/events" on its own thread until the text `last` reaches it.
class EventsReader {
 public:
  EventsReader(int port, std::string last)
      : client_("127.0.0.1", port), last_(std::move(last)), thread_([this] { read(); }) {}
  ~EventsReader() {
    if (thread_.joinable()) thread_.join();
  }

  // The browser is connected once the first snapshot reaches it.
  void waitForFirstEvent() {
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [&] { return received_.find("\n\n") != std::string::npos; });
  }
  // All it got, once `last` came.
  std::string receivedToTheEnd() {
    thread_.join();
    return received_;
  }

 private:
  void read() {
    client_.Get("/events", [&](const char* data, std::size_t length) {
      std::lock_guard lock(mutex_);
      received_.append(data, length);
      arrived_.notify_all();
      return received_.find(last_) == std::string::npos;
    });
  }

  httplib::Client client_;
  std::string last_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string received_;
  std::thread thread_;  // last, so that it starts with everything it uses made
};

std::size_t updatesIn(const std::string& received) {
  std::size_t updates = 0;
  for (std::size_t at = received.find("data: "); at != std::string::npos; at = received.find("data: ", at + 1)) ++updates;
  return updates;
}

TEST(WebServerTest, ServesThePageTheStateAndTheEventsOnlyForGet) {
  auto server = startServer();
  ASSERT_TRUE(server);
  server->publish(R"({"channels":[{"channel":2}]})");
  httplib::Client client("127.0.0.1", server->port());

  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page->body.find("<script src=\"app.js\">"), std::string::npos);
  auto script = client.Get("/app.js");
  ASSERT_TRUE(script);
  EXPECT_NE(script->body.find("EventSource"), std::string::npos);
  EXPECT_NE(script->get_header_value("Content-Type").find("javascript"), std::string::npos);

  auto state = client.Get("/state");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(state->body, R"({"channels":[{"channel":2}]})");

  EXPECT_EQ(firstEvent(server->port()), "data: {\"channels\":[{\"channel\":2}]}\n\n");

  auto status = [](const httplib::Result& result) { return result ? result->status : -1; };
  EXPECT_EQ(status(client.Post("/state", "{}", "application/json")), 405);
  EXPECT_EQ(status(client.Put("/", "x", "text/plain")), 405);
  EXPECT_EQ(status(client.Delete("/events")), 405);
  EXPECT_EQ(status(client.Get("/nothing")), 404);
}

TEST(WebServerTest, AConnectedBrowserGetsEachUpdate) {
  auto server = startServer();
  ASSERT_TRUE(server);
  EventsReader reader(server->port(), "third");
  reader.waitForFirstEvent();
  server->publish("first");
  server->publish("second");
  server->publish("third");
  const std::string received = reader.receivedToTheEnd();
  EXPECT_EQ(received.find("data: {}\n\n"), 0u) << "the snapshot before any update";
  EXPECT_NE(received.find("data: first\n\ndata: second\n\ndata: third\n\n"), std::string::npos) << received;
  EXPECT_EQ(server->dropped(), 0u);
}

TEST(WebServerTest, ItsPortCanBeTakenAgainAtOnceAfterItWentWithABrowserConnected) {
  auto server = startServer();
  ASSERT_TRUE(server);
  const int port = server->port();
  httplib::Client browser("127.0.0.1", port);
  std::promise<void> connected;
  std::thread reader([&] {
    bool first = true;
    browser.Get("/events", [&](const char*, std::size_t) {
      if (first) connected.set_value();
      first = false;
      return true;
    });
  });
  connected.get_future().wait();
  // The server goes first, so its side of the browser's connection waits out TIME_WAIT.
  server.reset();
  reader.join();
  WebServerOpened again = openWebServer(WebAddress{"127.0.0.1", port});
  EXPECT_TRUE(again.server) << again.error;
}

// Changes close together reach a browser as a few updates, the last of them the latest picture.
TEST(WebServerTest, ManyChangesGoOutAsFewUpdatesEndingWithTheLatest) {
  auto server = startServer();
  ASSERT_TRUE(server);
  std::atomic<int> version{0};
  server->takeSnapshotsFrom([&] { return std::to_string(version.load()); });
  EventsReader reader(server->port(), "data: 1000\n\n");
  reader.waitForFirstEvent();
  for (int i = 1; i <= 1000; ++i) {
    version = i;
    server->changed();
  }
  const std::string received = reader.receivedToTheEnd();
  EXPECT_LT(updatesIn(received), 100u) << received;
  EXPECT_EQ(server->dropped(), 0u);
}

// Changes 5 ms apart would each go out on their own without the cap of ten
// updates a second. The bound is twice the cap over the time actually taken,
// so a slow machine cannot make it fail.
TEST(WebServerTest, ChangesSpreadOutInTimeGoOutAtMostTenTimesASecond) {
  auto server = startServer();
  ASSERT_TRUE(server);
  std::atomic<int> version{0};
  server->takeSnapshotsFrom([&] { return std::to_string(version.load()); });
  EventsReader reader(server->port(), "data: 100\n\n");
  reader.waitForFirstEvent();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 1; i <= 100; ++i) {
    version = i;
    server->changed();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const std::string received = reader.receivedToTheEnd();
  const auto tookMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  const auto allowed = static_cast<std::size_t>(2 + 2 * tookMs / 100);
  EXPECT_LE(updatesIn(received), allowed) << "in " << tookMs << " ms: " << received;
}

TEST(WebServerTest, ABrowserThatStopsReadingLosesUpdatesAndPublishingGoesOn) {
  auto server = startServer();
  ASSERT_TRUE(server);
  testing::StuckBrowser stuck(server->port());
  ASSERT_TRUE(stuck.connected());
  // Far more than the socket buffers and the browser's queue can hold together.
  const std::string big(64 * 1024, 'x');
  constexpr int updates = 2000;
  for (int i = 0; i < updates; ++i) server->publish(big);
  EXPECT_GT(server->dropped(), 0u);
  EXPECT_LE(server->dropped(), static_cast<std::uint64_t>(updates));
  EXPECT_GE(server->dropped(), static_cast<std::uint64_t>(updates) - WebServer::queuedUpdatesPerBrowser - 200)
      << "only what the queue and the socket buffers hold gets through";

  // Another browser is served all the same.
  server->publish("fresh");
  httplib::Client client("127.0.0.1", server->port());
  auto state = client.Get("/state");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->body, "fresh");
}

TEST(WebServerTest, TheSettingIsAnAddressAndAPort) {
  struct Case {
    const char* text;
    std::optional<std::string> host;
    int port;
  };
  const std::vector<Case> cases = {
      {"8080", "127.0.0.1", 8080},        {"0.0.0.0:8080", "0.0.0.0", 8080}, {"192.168.1.20:1", "192.168.1.20", 1},
      {"127.0.0.1:65535", "127.0.0.1", 65535}, {"0", std::nullopt, 0},      {"65536", std::nullopt, 0},
      {"-1", std::nullopt, 0},            {"80x", std::nullopt, 0},          {"", std::nullopt, 0},
      {"localhost:80", std::nullopt, 0},  {"1.2.3:80", std::nullopt, 0},     {"127.0.0.1:", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    std::optional<WebAddress> address = parseWebAddress(c.text);
    ASSERT_EQ(address.has_value(), c.host.has_value()) << c.text;
    if (!address) continue;
    EXPECT_EQ(address->host, *c.host) << c.text;
    EXPECT_EQ(address->port, c.port) << c.text;
  }
}

TEST(WebServerTest, ASettingThatCannotBeServedIsRefusedByName) {
  auto running = startServer();
  ASSERT_TRUE(running);
  std::string inUse = std::to_string(running->port());
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"70000", "TRACKWEB=70000: should be [address:]port, an IPv4 address and a port from 1 to 65535"},
      {"192.0.2.1:8080", "TRACKWEB=192.0.2.1:8080: 192.0.2.1 is not an address of this machine"},
      {inUse, "TRACKWEB=" + inUse + ": port " + inUse + " is in use"},
  };
  for (const Case& c : cases) {
    WebServerOpened opened = openWebServer(c.text, "TRACKWEB");
    EXPECT_FALSE(opened.server) << c.text;
    EXPECT_EQ(opened.error, c.error);
  }
}

// A server whose steps and clock the test drives.
class DrivenWebServerTest : public ::testing::Test {
 protected:
  void open(WebServerOptions options) {
    options.clock = &clock;
    options.ownThread = false;
    WebServerOpened opened = openWebServer(WebAddress{"127.0.0.1", 0}, options);
    ASSERT_TRUE(opened.server) << opened.error;
    server = std::move(opened.server);
  }
  // Steps the server until `done` holds; false if it never did.
  template <typename Done>
  bool serveUntil(Done done) {
    for (int steps = 0; steps < 500 && !done(); ++steps) server->service(10);
    return done();
  }
  void advanceMs(std::int64_t ms) {
    clock.advance(ms * 1'000'000);
    server->service(0);
  }

  testing::ScriptedClock clock;
  std::unique_ptr<WebServer> server;
};

TEST_F(DrivenWebServerTest, AConnectionWithoutAWholeRequestIsClosedAtItsTime) {
  WebServerOptions options;
  options.requestTimeoutNs = 10'000'000'000;
  open(options);
  testing::RawConnection idle(server->port());
  testing::RawConnection slow(server->port());
  testing::RawConnection answered(server->port());
  ASSERT_TRUE(serveUntil([&] { return server->openConnections() == 3; }));
  ASSERT_TRUE(slow.send("GET / HTTP/1.1\r\n"));
  advanceMs(6000);
  // A byte now and then does not give a request more time.
  ASSERT_TRUE(slow.send("Host: 127.0.0.1\r\n"));
  ASSERT_TRUE(answered.send("GET /state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  std::string answer;
  ASSERT_TRUE(serveUntil([&] { return (answer += answered.receive("{}", 0)).find("{}") != std::string::npos; }));
  advanceMs(3999);
  EXPECT_FALSE(idle.closedByServer());
  EXPECT_FALSE(slow.closedByServer());
  advanceMs(1);
  EXPECT_TRUE(idle.closedByServer());
  EXPECT_TRUE(slow.closedByServer());
  EXPECT_FALSE(answered.closedByServer()) << "its time starts again after its answer";
  advanceMs(6000);
  EXPECT_TRUE(answered.closedByServer()) << "an idle kept-alive connection goes too";
  EXPECT_EQ(server->openConnections(), 0u);
}

// However many connect and say nothing, a browser still gets the page: the
// connection that waited longest makes way for the new one.
TEST_F(DrivenWebServerTest, AtItsBoundTheLongestWaitingConnectionMakesWay) {
  WebServerOptions options;
  options.maxConnections = 8;
  open(options);
  EXPECT_EQ(server->maxConnections(), 8u);
  std::vector<std::unique_ptr<testing::RawConnection>> idle;
  for (int i = 0; i < 20; ++i) {
    idle.push_back(std::make_unique<testing::RawConnection>(server->port()));
    ASSERT_TRUE(serveUntil([&] { return server->openConnections() == std::min<std::size_t>(i + 1, 8); }));
    advanceMs(1);
  }
  EXPECT_EQ(server->openConnections(), 8u);
  EXPECT_TRUE(idle[0]->closedByServer());
  EXPECT_FALSE(idle[19]->closedByServer());
  testing::RawConnection browser(server->port());
  ASSERT_TRUE(browser.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  std::string page;
  ASSERT_TRUE(serveUntil([&] { return (page += browser.receive("</html>", 0)).find("</html>") != std::string::npos; }));
  EXPECT_EQ(page.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_LE(server->openConnections(), 8u);
}

// Streams are bounded apart from the connections, and a browser that stopped
// reading gives its connection back once it took nothing for the write timeout.
TEST_F(DrivenWebServerTest, StreamsAreBoundedAndAStuckOneIsGivenUp) {
  WebServerOptions options;
  options.maxStreams = 2;
  options.writeTimeoutNs = 30'000'000'000;
  open(options);
  // It waits for its first event, which needs the server's steps.
  std::atomic<testing::StuckBrowser*> stuck{nullptr};
  std::thread connecting([&] { stuck = new testing::StuckBrowser(server->port()); });
  ASSERT_TRUE(serveUntil([&] { return stuck.load() != nullptr; }));
  connecting.join();
  std::unique_ptr<testing::StuckBrowser> owned(stuck.load());
  testing::RawConnection second(server->port());
  ASSERT_TRUE(second.send("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  std::string events;
  ASSERT_TRUE(serveUntil([&] { return (events += second.receive("data: ", 0)).find("data: ") != std::string::npos; }));
  testing::RawConnection third(server->port());
  ASSERT_TRUE(third.send("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  std::string refused;
  ASSERT_TRUE(serveUntil([&] { return (refused += third.receive("\r\n", 0)).find("\r\n") != std::string::npos; }));
  EXPECT_EQ(refused.rfind("HTTP/1.1 503", 0), 0u) << refused;

  auto serveAndRead = [&] {
    for (int i = 0; i < 20; ++i) {
      server->service(0);
      second.receive({}, 0);
    }
  };
  const std::string big(256 * 1024, 'x');
  // Until the stuck browser's queue is full: the kernel's buffers hold no more of it.
  for (int i = 0; i < 1000 && server->dropped() == 0; ++i) {
    server->publish(big);
    serveAndRead();
  }
  ASSERT_GT(server->dropped(), 0u);
  clock.advance(29'999'000'000);
  serveAndRead();
  EXPECT_EQ(server->openConnections(), 2u);
  advanceMs(1);
  EXPECT_EQ(server->openConnections(), 1u) << "the stuck browser's connection is closed, the reading one kept";
}

}  // namespace
}  // namespace zembrix
