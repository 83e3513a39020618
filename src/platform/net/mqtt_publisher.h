// A publisher to an MQTT broker that never makes its caller wait: the caller
// only queues a message; a thread of its own makes every library call (it
// connects, writes and reconnects), and a message is dropped and counted when
// the broker is away or too many are still waiting to be sent.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/common/wake_signal.h"
#include "platform/net/tcp_client.h"

struct mosquitto;

namespace zembrix {

struct MqttLogin {
  std::string user;  // empty: no login
  std::string password;
};

// TLS to the broker: on when a CA file is given, which the broker's
// certificate must be signed by and whose name it must carry.
struct MqttTls {
  std::string caFile;    // empty: plain TCP
  std::string certFile;  // the client's own certificate and key, when the broker asks for one
  std::string keyFile;
  bool on() const { return !caFile.empty(); }
};

class MqttPublisher;

struct MqttPublisherOpened {
  std::unique_ptr<MqttPublisher> publisher;
  std::string error;  // names the setting, the broker and the reason
};

// Resolves the broker's host (a name that does not resolve is an error) and
// starts connecting; nothing waits for the connection.
MqttPublisherOpened openMqttPublisher(const NetworkAddress& broker, const MqttLogin& login, const char* settingName,
                                      const MqttTls& tls = {});

class MqttPublisher {
 public:
  // Messages taken and not yet written to the socket (queued here or in the
  // library); beyond this the library would queue without limit.
  static constexpr std::uint32_t maxInFlight = 1024;
  // The thread gathers messages this long (or until half the limit waits)
  // and writes them together.
  static constexpr std::chrono::milliseconds gatherTime{20};
  static constexpr int keepAliveSeconds = 30;
  // Between attempts while the broker is away: doubled from the first to the last.
  static constexpr int firstRetryMs = 1000;
  static constexpr int lastRetryMs = 30000;

  // What to do with a message when too many are in flight: a live tracker
  // drops it, a recording read as fast as it goes waits for room.
  enum class WhenFull : std::uint8_t { drop, wait };

  ~MqttPublisher();
  MqttPublisher(const MqttPublisher&) = delete;
  MqttPublisher& operator=(const MqttPublisher&) = delete;

  // QoS 0, not retained. False when the message was dropped (and counted);
  // a message taken is dropped and counted too if the connection is lost
  // before it was handed to the library.
  bool publish(std::string topic, std::string payload);
  void setWhenFull(WhenFull whenFull) { whenFull_ = whenFull; }

  bool connected() const { return connected_.load(); }
  std::uint64_t dropped() const { return dropped_.load(); }
  // Every publish so far was written to the socket, or the broker went away.
  // Waits at most timeoutMs; true when nothing is left in flight.
  bool waitUntilSent(int timeoutMs);
  // Waits at most timeoutMs until connected() is `wanted`; true when it is.
  bool waitForConnected(bool wanted, int timeoutMs);
  // Waits at most timeoutMs for a connection or a first failure to make one;
  // true when connected.
  bool waitForAnswer(int timeoutMs);

  // The operator's lines for the connection's changes since the last call
  // ("... is away (...)", "... is back"), oldest first.
  std::vector<std::string> takeStateNotices();
  // While the broker turns us down, its reason ("Connection Refused: not
  // authorised."); empty otherwise.
  std::string refusal();
  // While the broker is away or refuses us: the line that said so; else empty.
  std::string awayNotice();

 private:
  friend MqttPublisherOpened openMqttPublisher(const NetworkAddress&, const MqttLogin&, const char*, const MqttTls&);
  MqttPublisher(std::string numericHost, std::uint16_t port, std::string label);

  struct Message {
    std::string topic;
    std::string payload;
  };

  bool start(const MqttLogin& login, const MqttTls& tls, std::string* error);
  bool useTls(const MqttTls& tls, std::string* error);
  void keepConnected(bool connecting);
  bool waitToRetry(int delayMs);
  bool stopping();
  int serveConnection();
  int pollTimeoutMs();
  std::chrono::milliseconds gatherLeft(std::chrono::steady_clock::time_point now);
  std::vector<Message> takeGathered();
  void handOver(const std::vector<Message>& batch);
  void dropQueued();
  void wakeWaiters();
  void onConnect(int result);
  void onDisconnect(int result);
  void onPublish();
  void noteState(std::string text);
  void noteRefusal(std::string why);
  void noteAway(int result);
  std::string reasonFor(int result, bool wasConnected) const;

  // Numeric, so a reconnection never fails on a lookup; with TLS the name, as
  // the broker's certificate must carry it.
  std::string host_;
  const std::uint16_t port_;
  const std::string label_;  // "TRACKMQTT: the broker at broker.example.org:1883"
  ::mosquitto* client_ = nullptr;
  std::atomic<WhenFull> whenFull_{WhenFull::drop};

  std::atomic<bool> connected_{false};
  // Counted up by the caller, down by the thread as the library writes them.
  std::atomic<std::uint32_t> inFlight_{0};
  std::atomic<std::uint64_t> dropped_{0};
  // Callers blocked on changed_ for room or for the messages to be sent: the
  // thread only notifies when there are some.
  std::atomic<int> waiting_{0};

  std::mutex mutex_;  // never held while calling the library
  std::condition_variable changed_;
  std::vector<Message> queue_;
  WakeSignal wake_;  // wakes the thread's poll for the queue or the end
  // Since when the thread gathers what waits in the queue; none while it is empty.
  std::optional<std::chrono::steady_clock::time_point> gatherStart_;
  bool awayNoted_ = false;
  bool refusalNoted_ = false;
  bool tls_ = false;
  std::string lastLibraryError_;  // the connection thread's own
  std::string refusal_;
  std::string awayText_;  // the line of the latest change to away
  std::vector<std::string> stateNotices_;
  bool stopping_ = false;
  int retryMs_ = firstRetryMs;  // the connection thread's own (the callbacks run on it)
  std::thread thread_;
};

}  // namespace zembrix
