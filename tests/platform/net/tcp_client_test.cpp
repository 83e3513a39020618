/*
 * Runs TcpClient and the address parser against real sockets on loopback. In most client tests the
 * test's own thread drives the client by calling service(), and a scripted clock decides when a
 * retry is due, so time passes only where a test advances it. The last test hands that work to the
 * client's thread and a steady clock. Received bytes end up in the fixture's string, while
 * connection events are read back through takeNotices(), whose list outlives a single test.
 */
#include "platform/net/tcp_client.h"

#include <gtest/gtest.h>

#include <functional>

#include "doubles/scanner_loopback_listener.h"
#include "doubles/scripted_clock.h"
#include "platform/common/notices.h"

namespace zembrix {
namespace {

using testing::LoopbackListener;

// Nanoseconds, the unit clock.advance() takes here; one such step is enough to bring the next
// connection attempt due.
constexpr std::int64_t oneSecondNs = 1'000'000'000;

// Services the client until the condition holds; each step waits for the
// socket, so this ends as soon as the event arrives.
bool serviceUntil(TcpClient& client, const std::function<bool()>& condition) {
  // The condition is tested before each step, so one that already holds costs no service call;
  // after 100 steps the loop gives up instead of hanging.
  for (int step = 0; step < 100 && !condition(); ++step) client.service(100);
  // Asked once more, so an event that came in during the last step still counts; the condition
  // must therefore be free of side effects.
  return condition();
}

NetworkAddress loopback(std::uint16_t port) { return {"127.0.0.1", port}; }

class TcpClientTest : public ::testing::Test {
 protected:
  // Drops notices left by an earlier test, because the tests compare the list exactly.
  void SetUp() override { takeNotices(); }
  testing::ScriptedClock clock;
  std::string received;
  // Captures the fixture, which outlives the clients, since those are locals of the test bodies.
  TcpClient::ReceiveHandler collect = [this](std::string_view bytes) { received.append(bytes); };
};

TEST(NetworkAddressTest, HostAndPortOrRefused) {
  struct Case {
    const char* text;
    bool accepted;
    NetworkAddress address;
  };
  // Ports run from 1 to 65535, so 0 and 65536 are refused. An IPv6 host needs brackets: they are
  // stripped from the parsed host and put back by toString, while a bare "::1:4532" is refused.
  const Case cases[] = {
      {"127.0.0.1:4532", true, {"127.0.0.1", 4532}},
      {"sdr.local:7356", true, {"sdr.local", 7356}},
      {"[::1]:4532", true, {"::1", 4532}},
      {"localhost:65535", true, {"localhost", 65535}},
      {"127.0.0.1", false, {}},
      {"127.0.0.1:", false, {}},
      {":4532", false, {}},
      {"host:0", false, {}},
      {"host:65536", false, {}},
      {"host:45x", false, {}},
      {"::1:4532", false, {}},
      {"[::1]4532", false, {}},
  };
  for (const Case& c : cases) {
    NetworkAddress parsed;
    EXPECT_EQ(parseNetworkAddress(c.text, &parsed), c.accepted) << c.text;
    if (c.accepted) {
      EXPECT_EQ(parsed, c.address) << c.text;
      EXPECT_EQ(toString(parsed), c.text);
    }
  }
}

TEST_F(TcpClientTest, SendsAtOnceHandsRepliesOnAndReplaysTheLatestStateAfterThePeerLeaves) {
  LoopbackListener peer;
  ASSERT_TRUE(peer.bound());
  TcpClient client(loopback(peer.port()), "SDR", clock, collect);
  ASSERT_TRUE(peer.accept()) << "the client connects when it is made";
  // The listener can accept before the client has noticed its own connection; the client learns of
  // it in service().
  ASSERT_TRUE(serviceUntil(client, [&] { return client.connected(); }));

  client.send("first\n");
  client.sendAndReplay("F 851012500\n");
  EXPECT_EQ(peer.readLines(2), "first\nF 851012500\n");

  peer.write("RPRT 0\n");
  // TCP may deliver the reply in pieces, so this waits for the 7 bytes of "RPRT 0\n" rather than
  // for one read.
  ASSERT_TRUE(serviceUntil(client, [&] { return received.size() >= 7; }));
  EXPECT_EQ(received, "RPRT 0\n");

  peer.closePeer();
  // The clock is never advanced in this test, so the second connection cannot have come from the
  // retry time running out.
  ASSERT_TRUE(serviceUntil(client, [&] { return client.connectionsMade() == 2; }))
      << "a peer that left is tried again without waiting for the retry time";
  ASSERT_TRUE(peer.accept());
  EXPECT_EQ(peer.readLines(1), "F 851012500\n") << "only the replayed bytes, not the plain send";
  // The list covers the whole test: the first connect, with no failure before it, left no notice.
  EXPECT_EQ(takeNotices(), (std::vector<std::string>{"SDR: connection closed by peer", "SDR: connected"}));
}

// A name, not an address: looked up off the lock, then connected to.
TEST_F(TcpClientTest, AHostNameIsLookedUpAndConnectedTo) {
  LoopbackListener peer;
  ASSERT_TRUE(peer.bound());
  TcpClient client(NetworkAddress{"localhost", peer.port()}, "SDR", clock, collect);
  ASSERT_TRUE(serviceUntil(client, [&] { return client.connected(); })) << ::testing::PrintToString(takeNotices());
  ASSERT_TRUE(peer.accept());
  client.send("F 851012500\n");
  EXPECT_EQ(peer.readLines(1), "F 851012500\n");
}

TEST_F(TcpClientTest, AnAbsentPeerIsRetriedOnTheClockAndReportedOnce) {
  std::uint16_t port = testing::unusedLoopbackPort();
  TcpClient client(loopback(port), "SDR", clock, collect);
  client.sendAndReplay("F 854000000\n");  // dropped now, kept for the connection to come
  // Three attempts here and a fourth below, each a second apart, yet a single refusal is reported.
  for (int attempt = 0; attempt < 3; ++attempt) {
    client.service(0);
    clock.advance(oneSecondNs);
  }
  client.service(0);
  EXPECT_FALSE(client.connected());
  EXPECT_EQ(takeNotices(), std::vector<std::string>{"SDR: Connection refused"});

  LoopbackListener peer(port);
  ASSERT_TRUE(peer.bound());
  // The attempt just before the listener appeared set the next retry a second ahead, and the clock
  // has not moved since.
  client.service(0);
  EXPECT_FALSE(peer.hasWaitingClient()) << "no attempt before the retry time";
  clock.advance(oneSecondNs);
  ASSERT_TRUE(serviceUntil(client, [&] { return client.connected(); }));
  ASSERT_TRUE(peer.accept());
  EXPECT_EQ(peer.readLines(1), "F 854000000\n");
  EXPECT_EQ(takeNotices(), std::vector<std::string>{"SDR: connected"});
}

TEST_F(TcpClientTest, ItsOwnThreadKeepsTheConnectionWhileTheCallerOnlySends) {
  LoopbackListener peer;
  ASSERT_TRUE(peer.bound());
  SteadyClock steady;
  TcpClient client(loopback(peer.port()), "SDR", steady, nullptr);
  // From here the test never calls service(); connecting, sending and reconnecting happen on the
  // client's thread.
  client.startThread();
  ASSERT_TRUE(peer.accept());
  client.sendAndReplay("F 851012500\n");
  client.sendAndReplay("F 851512500\n");
  // Either line may have gone before the thread saw the connection; the
  // replay then carries the latest one, so the peer ends on it in every order.
  std::string lines = peer.readLines(1);
  if (lines != "F 851512500\n") lines += peer.readLines(1);
  EXPECT_TRUE(lines == "F 851012500\nF 851512500\n" || lines == "F 851512500\n") << lines;

  peer.closePeer();
  ASSERT_TRUE(peer.accept()) << "the thread reconnects by itself";
  EXPECT_EQ(peer.readLines(1), "F 851512500\n");
}

}  // namespace
}  // namespace zembrix
