// The publisher against Debian's broker, started by each test on a loopback port.
#include "platform/net/mqtt_publisher.h"

#include <gtest/gtest.h>

#include <fstream>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "doubles/mosquitto_broker.h"
#include "doubles/mqtt_subscriber.h"

namespace zembrix {
namespace {

using testing::MosquittoBroker;
using testing::MqttMessage;
using testing::MqttSubscriber;

constexpr int waitLimitMs = 20000;

class MqttPublisherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MosquittoBroker::available())
      GTEST_SKIP() << MosquittoBroker::program << " is not installed (Debian package mosquitto)";
  }

  static std::unique_ptr<MqttPublisher> open(const MosquittoBroker& broker, const MqttLogin& login = {}) {
    MqttPublisherOpened opened = openMqttPublisher({"localhost", broker.port()}, login, "TRACKMQTT");
    EXPECT_EQ(opened.error, "");
    return std::move(opened.publisher);
  }
};

TEST_F(MqttPublisherTest, ABrokerThatComesLaterIsReachedAndToldOnce) {
  MosquittoBroker broker;
  std::unique_ptr<MqttPublisher> publisher = open(broker);
  ASSERT_TRUE(publisher);
  EXPECT_FALSE(publisher->publish("zembrix/5/call_start", "{}")) << "nobody to take it yet";
  EXPECT_EQ(publisher->dropped(), 1u);
  ASSERT_TRUE(broker.start()) << broker.log();
  MqttSubscriber reader(broker.port(), "zembrix/#");
  ASSERT_TRUE(reader.waitUntilSubscribed());
  ASSERT_TRUE(publisher->waitForConnected(true, waitLimitMs)) << "the publisher keeps trying by itself";

  ASSERT_TRUE(publisher->publish("zembrix/5/call_start", "{\"event\":\"call_start\"}"));
  ASSERT_TRUE(reader.waitForCount(1));
  const MqttMessage message = reader.messages().at(0);
  EXPECT_EQ(message.topic, "zembrix/5/call_start");
  EXPECT_EQ(message.payload, "{\"event\":\"call_start\"}");
  EXPECT_EQ(message.qos, 0);
  EXPECT_FALSE(message.retained);
  const std::string where = "TRACKMQTT: the broker at localhost:" + std::to_string(broker.port());
  EXPECT_EQ(publisher->takeStateNotices(), (std::vector<std::string>{where + " is away (Connection refused)",
                                                                     where + " is back"}));
  EXPECT_EQ(publisher->dropped(), 1u);
}

// A publisher connected to a broker, and a reader of all it publishes under "load/".
class MqttPublisherLoadTest : public MqttPublisherTest {
 protected:
  void SetUp() override {
    MqttPublisherTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(broker.start()) << broker.log();
    reader = std::make_unique<MqttSubscriber>(broker.port(), "load/#");
    ASSERT_TRUE(reader->waitUntilSubscribed());
    publisher = open(broker);
    ASSERT_TRUE(publisher->waitForConnected(true, waitLimitMs));
  }

  // Large enough that the sockets' buffers fill long before the messages end.
  const std::string payload = std::string(16 * 1024, 'x');
  MosquittoBroker broker;
  std::unique_ptr<MqttSubscriber> reader;
  std::unique_ptr<MqttPublisher> publisher;
};

TEST_F(MqttPublisherLoadTest, AHungBrokerCostsDropsBeyondTheMessagesInFlightNeverAWait) {
  broker.pause();
  constexpr std::size_t attempts = 3000;
  std::size_t accepted = 0;
  for (std::size_t i = 0; i < attempts; ++i) accepted += publisher->publish("load/" + std::to_string(i), payload);
  EXPECT_GT(publisher->dropped(), 0u);
  EXPECT_EQ(publisher->dropped() + accepted, attempts);
  EXPECT_GE(accepted, MqttPublisher::maxInFlight) << "the limit is on what waits, not on what was sent";
  EXPECT_TRUE(publisher->connected()) << "a broker that does not read is not a lost one";

  broker.resume();
  ASSERT_TRUE(publisher->waitUntilSent(waitLimitMs));
  ASSERT_TRUE(publisher->publish("load/after", "back"));
  ASSERT_TRUE(reader->waitForCount(accepted + 1)) << "every message taken reaches the reader";
  std::vector<MqttMessage> received = reader->messages();
  EXPECT_EQ(received.size(), accepted + 1);
  EXPECT_EQ(received.back().topic, "load/after");
}

// The largest a TCP socket's send or receive buffer may grow to here.
std::size_t tcpBufferLimit(const char* file) {
  std::ifstream limits(file);
  std::size_t least = 0, initial = 0, most = 0;
  limits >> least >> initial >> most;
  return most;
}

// A broker that hangs and then dies takes with it what the library still
// held for it: every message is either counted as dropped or was already
// written to a socket, and the sockets hold no more than their buffers.
TEST_F(MqttPublisherLoadTest, AHungBrokerThatIsLostCountsWhatItNeverTook) {
  const std::size_t buffered =
      tcpBufferLimit("/proc/sys/net/ipv4/tcp_wmem") + tcpBufferLimit("/proc/sys/net/ipv4/tcp_rmem");
  // Large enough that what may be in flight is four times what the sockets can hold.
  const std::string big(std::max(payload.size(), 4 * buffered / MqttPublisher::maxInFlight), 'x');
  const std::size_t mostInSockets = buffered / big.size() + 1;
  broker.pause();
  constexpr std::size_t attempts = 3000;
  std::size_t accepted = 0;
  for (std::size_t i = 0; i < attempts; ++i) accepted += publisher->publish("load/" + std::to_string(i), big);
  ASSERT_GT(accepted, mostInSockets);

  broker.kill();
  ASSERT_TRUE(publisher->waitForConnected(false, waitLimitMs));
  EXPECT_LE(attempts - publisher->dropped(), mostInSockets)
      << accepted << " taken; the ones the library still held must be counted as dropped";
}

TEST_F(MqttPublisherTest, ABrokerThatRefusesAnonymousClientsTakesTheLogin) {
  MosquittoBroker broker("site7", "s3cret-word");
  ASSERT_TRUE(broker.start()) << broker.log();
  std::unique_ptr<MqttPublisher> publisher = open(broker, {"site7", "s3cret-word"});
  ASSERT_TRUE(publisher->waitForConnected(true, waitLimitMs)) << broker.log();
  EXPECT_TRUE(publisher->publish("zembrix/5/call_end", "{}"));
  EXPECT_TRUE(publisher->waitUntilSent(waitLimitMs));
}

// A broker that turns the login down is there: the operator is told why, not that it is away.
TEST_F(MqttPublisherTest, ARefusedLoginIsToldInTheBrokersWords) {
  MosquittoBroker broker("site7", "s3cret-word");
  ASSERT_TRUE(broker.start()) << broker.log();
  const std::string where = "TRACKMQTT: the broker at localhost:" + std::to_string(broker.port());
  struct Case {
    MqttLogin login;
    const char* why;
  };
  const Case cases[] = {{{}, "not authorised"}, {{"site7", "wrong"}, "not authorised"}};
  for (const Case& c : cases) {
    std::unique_ptr<MqttPublisher> publisher = open(broker, c.login);
    EXPECT_FALSE(publisher->waitForAnswer(waitLimitMs));
    std::vector<std::string> notices = publisher->takeStateNotices();
    ASSERT_EQ(notices.size(), 1u) << c.login.user;
    EXPECT_EQ(notices[0].rfind(where + " refused us (", 0), 0u) << notices[0];
    EXPECT_NE(notices[0].find(c.why), std::string::npos) << notices[0];
    EXPECT_EQ(notices[0].find(c.login.password.empty() ? "\x01" : c.login.password), std::string::npos)
        << "never the password";
  }
}

// TLS to the broker: its certificate must be signed by the CA given and carry
// the broker's name; a broker that wants TLS from a plain client says so.
TEST_F(MqttPublisherTest, TlsReachesABrokerItsCaSignedAndNoOther) {
  MosquittoBroker broker;
  ASSERT_TRUE(broker.listenWithTls()) << "openssl could not make the test certificates";
  ASSERT_TRUE(broker.start()) << broker.log();
  MqttSubscriber reader(broker.port(), "tls/#");
  ASSERT_TRUE(reader.waitUntilSubscribed());
  struct Case {
    const char* host;
    std::string caFile;
    bool connects;
    const char* why;
  };
  const Case cases[] = {{"localhost", broker.caFile(), true, ""},
                        {"127.0.0.1", broker.caFile(), true, ""},
                        {"localhost", broker.otherCaFile(), false, "certificate verify failed"},
                        {"localhost", "", false, "if it wants TLS, set TRACKMQTTCAFILE"}};
  for (const Case& c : cases) {
    MqttTls tls;
    tls.caFile = c.caFile;
    MqttPublisherOpened opened = openMqttPublisher({c.host, broker.tlsPort()}, {}, "TRACKMQTT", tls);
    ASSERT_TRUE(opened.publisher) << opened.error;
    MqttPublisher& publisher = *opened.publisher;
    const std::string label = c.host + std::string(" ") + c.caFile;
    ASSERT_EQ(publisher.waitForAnswer(waitLimitMs), c.connects) << label << "\n" << broker.log();
    if (c.connects) {
      ASSERT_TRUE(publisher.publish("tls/call_start", "{}"));
      ASSERT_TRUE(reader.waitForCount(1)) << label;
      EXPECT_EQ(reader.messages().back().topic, "tls/call_start");
      continue;
    }
    std::vector<std::string> notices = publisher.takeStateNotices();
    ASSERT_EQ(notices.size(), 1u) << label;
    EXPECT_NE(notices[0].find(" is away ("), std::string::npos) << notices[0];
    EXPECT_NE(notices[0].find(c.why), std::string::npos) << notices[0];
  }
}

TEST_F(MqttPublisherLoadTest, ARecordingWaitsForRoomInsteadOfDropping) {
  publisher->setWhenFull(MqttPublisher::WhenFull::wait);
  broker.pause();
  constexpr std::size_t messages = 3000;
  std::mutex mutex;
  std::condition_variable progressed;
  std::size_t published = 0;
  std::thread recording([&] {
    for (std::size_t i = 0; i < messages; ++i) {
      publisher->publish("load/" + std::to_string(i), payload);
      std::lock_guard lock(mutex);
      ++published;
      progressed.notify_all();
    }
  });
  {
    // As many as may be in flight: the next ones wait for the broker to read.
    std::unique_lock lock(mutex);
    progressed.wait(lock, [&] { return published >= MqttPublisher::maxInFlight; });
  }
  broker.resume();
  recording.join();
  EXPECT_EQ(publisher->dropped(), 0u);
  ASSERT_TRUE(reader->waitForCount(messages)) << reader->messages().size() << "\n" << broker.log();
  EXPECT_EQ(reader->messages().size(), messages);
}

}  // namespace
}  // namespace zembrix
