#include "platform/mqtt_publisher.h"

#include <mosquitto.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace zembrix {
namespace {

MqttPublisherOpened failed(const char* setting, const std::string& why) {
  return {nullptr, std::string(setting) + ": " + why};
}

// The first address of the host as a numeric text, or why there is none.
bool numericAddress(const NetworkAddress& broker, std::string* numeric, std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(broker.port);
  if (int problem = ::getaddrinfo(broker.host.c_str(), service.c_str(), &hints, &list); problem != 0) {
    *error = "unknown host " + broker.host + " (" + ::gai_strerror(problem) + ")";
    return false;
  }
  char text[NI_MAXHOST];
  int problem = ::getnameinfo(list->ai_addr, list->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST);
  ::freeaddrinfo(list);
  if (problem != 0) {
    *error = "no address for " + broker.host + " (" + ::gai_strerror(problem) + ")";
    return false;
  }
  *numeric = text;
  return true;
}

MqttPublisher* publisherOf(void* object) { return static_cast<MqttPublisher*>(object); }

}  // namespace

MqttPublisherOpened openMqttPublisher(const NetworkAddress& broker, const MqttLogin& login, const char* settingName) {
  std::string numeric;
  std::string error;
  if (!numericAddress(broker, &numeric, &error)) return failed(settingName, error);
  std::unique_ptr<MqttPublisher> publisher(
      new MqttPublisher(numeric, broker.port, std::string(settingName) + ": the broker at " + toString(broker)));
  if (!publisher->start(login, &error)) return failed(settingName, error);
  return {std::move(publisher), ""};
}

MqttPublisher::MqttPublisher(std::string numericHost, std::uint16_t port, std::string label)
    : host_(std::move(numericHost)), port_(port), label_(std::move(label)) {}

bool MqttPublisher::start(const MqttLogin& login, std::string* error) {
  static std::once_flag libraryReady;
  std::call_once(libraryReady, [] { mosquitto_lib_init(); });
  client_ = mosquitto_new(nullptr, true, this);
  if (!client_) {
    *error = std::string("cannot make an MQTT client: ") + std::strerror(errno);
    return false;
  }
  if (!login.user.empty() &&
      mosquitto_username_pw_set(client_, login.user.c_str(),
                                login.password.empty() ? nullptr : login.password.c_str()) != MOSQ_ERR_SUCCESS) {
    *error = "the login cannot be used";
    return false;
  }
  mosquitto_connect_callback_set(client_,
                                 [](::mosquitto*, void* self, int result) { publisherOf(self)->onConnect(result); });
  mosquitto_disconnect_callback_set(
      client_, [](::mosquitto*, void* self, int result) { publisherOf(self)->onDisconnect(result); });
  mosquitto_publish_callback_set(client_, [](::mosquitto*, void* self, int) { publisherOf(self)->onPublish(); });
  // Our own thread runs the connection, so that it never waits on a connect
  // the way the library's reconnection does, and ends promptly at exit.
  mosquitto_threaded_set(client_, true);
  int result = mosquitto_connect_async(client_, host_.c_str(), port_, keepAliveSeconds);
  if (result != MOSQ_ERR_SUCCESS && result != MOSQ_ERR_ERRNO) {
    *error = std::string("cannot connect: ") + mosquitto_strerror(result);
    return false;
  }
  // A broker that is not there yet is no error: the thread keeps trying.
  if (result == MOSQ_ERR_ERRNO) noteAway(result);
  thread_ = std::thread([this, result] { keepConnected(result == MOSQ_ERR_SUCCESS); });
  return true;
}

void MqttPublisher::keepConnected(bool connecting) {
  while (true) {
    if (!connecting) {
      if (!waitToRetry(retryMs_)) return;
      retryMs_ = std::min(retryMs_ * 2, lastRetryMs);
      int result = mosquitto_reconnect_async(client_);
      connecting = result == MOSQ_ERR_SUCCESS;
      if (!connecting) noteAway(result);
      continue;
    }
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    // Returns at once when the connection is lost or refused; on_disconnect
    // has told a lost one, a connection never made is told here.
    int result = mosquitto_loop(client_, 1000, 1);
    connecting = result == MOSQ_ERR_SUCCESS;
    if (!connecting && !connected_.load()) noteAway(result);
  }
}

// False when the publisher is being destroyed.
bool MqttPublisher::waitToRetry(int delayMs) {
  std::unique_lock lock(mutex_);
  return !changed_.wait_for(lock, std::chrono::milliseconds(delayMs), [this] { return stopping_; });
}

MqttPublisher::~MqttPublisher() {
  if (!client_) return;
  // What is in flight gets a moment to reach the broker before we leave it.
  if (connected()) waitUntilSent(1000);
  mosquitto_disconnect(client_);
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  mosquitto_destroy(client_);
}

bool MqttPublisher::publish(const std::string& topic, const std::string& payload) {
  if (!takeRoom()) {
    dropped_.fetch_add(1);
    return false;
  }
  int result =
      mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 0, false);
  if (result != MOSQ_ERR_SUCCESS) {
    releaseRoom();
    dropped_.fetch_add(1);
    return false;
  }
  return true;
}

// A place among the messages in flight, while there is a connection.
bool MqttPublisher::takeRoom() {
  if (whenFull_.load() == WhenFull::wait) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !connected_.load() || inFlight_.load() < maxInFlight; });
  }
  if (!connected_.load()) return false;
  if (inFlight_.fetch_add(1) < maxInFlight) return true;
  releaseRoom();
  return false;
}

// Never below zero: a reconnection forgets what was in flight before it.
void MqttPublisher::releaseRoom() {
  std::uint32_t count = inFlight_.load();
  while (count > 0 && !inFlight_.compare_exchange_weak(count, count - 1)) {
  }
  { std::lock_guard lock(mutex_); }
  changed_.notify_all();
}

bool MqttPublisher::waitUntilSent(int timeoutMs) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
    return inFlight_.load() == 0 || !connected_.load();
  }) && inFlight_.load() == 0;
}

bool MqttPublisher::waitForConnected(bool wanted, int timeoutMs) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [this, wanted] { return connected_.load() == wanted; });
}

bool MqttPublisher::waitForAnswer(int timeoutMs) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return connected_.load() || awayNoted_; });
  return connected_.load();
}

std::vector<std::string> MqttPublisher::takeStateNotices() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> notices;
  notices.swap(stateNotices_);
  return notices;
}

void MqttPublisher::onConnect(int result) {
  if (result != 0) {
    noteState(label_ + " refused us (" + mosquitto_connack_string(result) + ")");
    return;
  }
  {
    std::lock_guard lock(mutex_);
    // What was queued on the connection before is gone with it, never reported as sent.
    inFlight_.store(0);
    connected_.store(true);
    retryMs_ = firstRetryMs;
    if (awayNoted_) stateNotices_.push_back(label_ + " is back");
    awayNoted_ = false;
  }
  changed_.notify_all();
}

void MqttPublisher::onDisconnect(int result) {
  {
    std::lock_guard lock(mutex_);
    connected_.store(false);
  }
  changed_.notify_all();
  // 0: our own disconnection at the end.
  if (result != 0) noteState(label_ + " is away (" + mosquitto_strerror(result) + ")");
}

// A message is written to the socket.
void MqttPublisher::onPublish() { releaseRoom(); }

// One line per change: a broker that stays away is told once.
void MqttPublisher::noteState(std::string text) {
  {
    std::lock_guard lock(mutex_);
    if (awayNoted_) return;
    awayNoted_ = true;
    stateNotices_.push_back(std::move(text));
  }
  changed_.notify_all();
}

void MqttPublisher::noteAway(int result) {
  const int error = errno;
  noteState(label_ + " is away (" + (result == MOSQ_ERR_ERRNO ? std::strerror(error) : mosquitto_strerror(result)) +
            ")");
}

}  // namespace zembrix
