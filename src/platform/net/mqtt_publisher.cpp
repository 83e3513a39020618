#include "platform/net/mqtt_publisher.h"

#include <mosquitto.h>
#include <netdb.h>
#include <poll.h>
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

MqttPublisherOpened openMqttPublisher(const NetworkAddress& broker, const MqttLogin& login, const char* settingName,
                                      const MqttTls& tls) {
  std::string numeric;
  std::string error;
  if (!numericAddress(broker, &numeric, &error)) return failed(settingName, error);
  std::unique_ptr<MqttPublisher> publisher(new MqttPublisher(tls.on() ? broker.host : numeric, broker.port,
                                                             std::string(settingName) + ": the broker at " +
                                                                 toString(broker)));
  if (!publisher->start(login, tls, &error)) return failed(settingName, error);
  return {std::move(publisher), ""};
}

MqttPublisher::MqttPublisher(std::string numericHost, std::uint16_t port, std::string label)
    : host_(std::move(numericHost)), port_(port), label_(std::move(label)) {}

bool MqttPublisher::start(const MqttLogin& login, const MqttTls& tls, std::string* error) {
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
  if (tls.on() && !useTls(tls, error)) return false;
  mosquitto_connect_callback_set(client_,
                                 [](::mosquitto*, void* self, int result) { publisherOf(self)->onConnect(result); });
  mosquitto_disconnect_callback_set(
      client_, [](::mosquitto*, void* self, int result) { publisherOf(self)->onDisconnect(result); });
  mosquitto_publish_callback_set(client_, [](::mosquitto*, void* self, int) { publisherOf(self)->onPublish(); });
  mosquitto_log_callback_set(client_, [](::mosquitto*, void* self, int level, const char* text) {
    if (level == MOSQ_LOG_ERR && text) publisherOf(self)->lastLibraryError_ = text;
  });
  tls_ = tls.on();
  // Our own thread runs the connection, so that it never waits on a connect
  // the way the library's reconnection does, and ends promptly at exit. It
  // alone calls the library once it runs, so the library's threaded mode (a
  // wake-up write per message) is not needed.
  int result = mosquitto_connect_async(client_, host_.c_str(), port_, keepAliveSeconds);
  // On loopback the TLS handshake may already be over here: a broker whose
  // certificate fails the check is told as away, as when the check comes later.
  const bool away = result == MOSQ_ERR_ERRNO || result == MOSQ_ERR_TLS;
  if (result != MOSQ_ERR_SUCCESS && !away) {
    *error = "cannot connect: " + reasonFor(result, false);
    return false;
  }
  // A broker that is not there yet is no error: the thread keeps trying.
  if (away) noteAway(result);
  thread_ = std::thread([this, result] { keepConnected(result == MOSQ_ERR_SUCCESS); });
  return true;
}

// The broker's certificate is checked against the CA and the broker's name;
// there is no setting to skip the check.
bool MqttPublisher::useTls(const MqttTls& tls, std::string* error) {
  const char* certFile = tls.certFile.empty() ? nullptr : tls.certFile.c_str();
  const char* keyFile = tls.keyFile.empty() ? nullptr : tls.keyFile.c_str();
  int result = mosquitto_tls_set(client_, tls.caFile.c_str(), nullptr, certFile, keyFile, nullptr);
  if (result == MOSQ_ERR_SUCCESS) result = mosquitto_tls_opts_set(client_, 1, nullptr, nullptr);
  if (result == MOSQ_ERR_SUCCESS) return true;
  *error = std::string("cannot use TLS with ") + tls.caFile + (certFile ? std::string(" and ") + certFile : "") +
           ": " + (result == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(result));
  return false;
}

void MqttPublisher::keepConnected(bool connecting) {
  while (!stopping()) {
    if (!connecting) {
      if (!waitToRetry(retryMs_)) break;
      retryMs_ = std::min(retryMs_ * 2, lastRetryMs);
      int result = mosquitto_reconnect_async(client_);
      connecting = result == MOSQ_ERR_SUCCESS;
      if (!connecting) noteAway(result);
      continue;
    }
    // Returns an error when the connection is lost or refused; on_disconnect
    // has told a lost one, a connection never made is told here.
    int result = serveConnection();
    connecting = result == MOSQ_ERR_SUCCESS;
    if (connecting) continue;
    dropQueued();
    if (!connected_.load()) noteAway(result);
  }
  mosquitto_disconnect(client_);
}

bool MqttPublisher::stopping() {
  std::lock_guard lock(mutex_);
  return stopping_;
}

// False when the publisher is being destroyed.
bool MqttPublisher::waitToRetry(int delayMs) {
  std::unique_lock lock(mutex_);
  return !changed_.wait_for(lock, std::chrono::milliseconds(delayMs), [this] { return stopping_; });
}

// One turn of a connection: waits for the socket, for the queue to be sent
// or for the keep-alive's time, then reads, hands the gathered messages to
// the library and writes what it still holds.
int MqttPublisher::serveConnection() {
  const int socket = mosquitto_socket(client_);
  if (socket < 0) return MOSQ_ERR_NO_CONN;
  const short writable = mosquitto_want_write(client_) ? POLLOUT : 0;
  pollfd watched[] = {{socket, static_cast<short>(POLLIN | writable), 0}, {wake_.descriptor(), POLLIN, 0}};
  wake_.arm();
  ::poll(watched, 2, pollTimeoutMs());
  wake_.disarm();
  if ((watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
    if (int result = mosquitto_loop_read(client_, 1); result != MOSQ_ERR_SUCCESS) return result;
  }
  handOver(takeGathered());
  if (mosquitto_want_write(client_)) {
    if (int result = mosquitto_loop_write(client_, 1); result != MOSQ_ERR_SUCCESS) return result;
  }
  wakeWaiters();
  return mosquitto_loop_misc(client_);
}

// After the wake signal is armed, so that a message queued from here on wakes the poll.
int MqttPublisher::pollTimeoutMs() {
  constexpr int keepAliveTurnMs = 1000;
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return keepAliveTurnMs;
  return static_cast<int>(gatherLeft(std::chrono::steady_clock::now()).count());
}

// Under the lock, with messages queued: zero when they are to be sent now.
std::chrono::milliseconds MqttPublisher::gatherLeft(std::chrono::steady_clock::time_point now) {
  if (!gatherStart_) gatherStart_ = now;
  if (stopping_ || queue_.size() >= maxInFlight / 2) return std::chrono::milliseconds(0);
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*gatherStart_ + gatherTime - now);
  return std::max(left, std::chrono::milliseconds(0));
}

std::vector<MqttPublisher::Message> MqttPublisher::takeGathered() {
  std::vector<Message> batch;
  std::lock_guard lock(mutex_);
  if (queue_.empty() || gatherLeft(std::chrono::steady_clock::now()).count() > 0) return batch;
  batch.swap(queue_);
  gatherStart_.reset();
  return batch;
}

// The library writes each message as it takes it; the socket's own
// coalescing (Nagle's, on by default) already joins a burst's small writes,
// so the batch needs no cork of ours.
void MqttPublisher::handOver(const std::vector<Message>& batch) {
  for (const Message& message : batch) {
    int result = mosquitto_publish(client_, nullptr, message.topic.c_str(), static_cast<int>(message.payload.size()),
                                   message.payload.data(), 0, false);
    if (result != MOSQ_ERR_SUCCESS) {
      inFlight_.fetch_sub(1);
      dropped_.fetch_add(1);
    }
  }
}

// The connection is gone: what waited for it is dropped, as it would have been had it come later.
void MqttPublisher::dropQueued() {
  {
    std::lock_guard lock(mutex_);
    dropped_.fetch_add(queue_.size());
    inFlight_.fetch_sub(static_cast<std::uint32_t>(queue_.size()));
    queue_.clear();
    gatherStart_.reset();
  }
  changed_.notify_all();
}

void MqttPublisher::wakeWaiters() {
  if (waiting_.load() == 0) return;
  { std::lock_guard lock(mutex_); }
  changed_.notify_all();
}

MqttPublisher::~MqttPublisher() {
  if (!client_) return;
  // What is in flight gets a moment to reach the broker before we leave it.
  if (connected()) waitUntilSent(1000);
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    wake_.notify();
    thread_.join();
  }
  mosquitto_destroy(client_);
}

namespace {

// Counts a caller among those the thread wakes, for as long as it waits.
class Waiting {
 public:
  explicit Waiting(std::atomic<int>& count) : count_(count) { count_.fetch_add(1); }
  ~Waiting() { count_.fetch_sub(1); }
  Waiting(const Waiting&) = delete;
  Waiting& operator=(const Waiting&) = delete;

 private:
  std::atomic<int>& count_;
};

}  // namespace

bool MqttPublisher::publish(std::string topic, std::string payload) {
  bool wakeThread = false;
  {
    std::unique_lock lock(mutex_);
    if (whenFull_.load() == WhenFull::wait) {
      Waiting waiting(waiting_);
      changed_.wait(lock, [this] { return !connected_.load() || inFlight_.load() < maxInFlight; });
    }
    if (!connected_.load() || inFlight_.load() >= maxInFlight) {
      dropped_.fetch_add(1);
      return false;
    }
    inFlight_.fetch_add(1);
    queue_.push_back({std::move(topic), std::move(payload)});
    // The thread waits on an empty queue, and gathers on one less than half full.
    wakeThread = queue_.size() == 1 || queue_.size() == maxInFlight / 2;
  }
  if (wakeThread) wake_.notify();
  return true;
}

bool MqttPublisher::waitUntilSent(int timeoutMs) {
  std::unique_lock lock(mutex_);
  Waiting waiting(waiting_);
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

std::string MqttPublisher::refusal() {
  std::lock_guard lock(mutex_);
  return refusal_;
}

std::string MqttPublisher::awayNotice() {
  std::lock_guard lock(mutex_);
  return awayNoted_ && !connected_.load() ? awayText_ : std::string();
}

void MqttPublisher::onConnect(int result) {
  if (result != 0) {
    noteRefusal(mosquitto_connack_string(result));
    return;
  }
  {
    std::lock_guard lock(mutex_);
    refusal_.clear();
    refusalNoted_ = false;
    // The library forgets what it held for the connection before; it was counted when that was lost.
    inFlight_.store(0);
    connected_.store(true);
    retryMs_ = firstRetryMs;
    if (awayNoted_) stateNotices_.push_back(label_ + " is back");
    awayNoted_ = false;
  }
  changed_.notify_all();
}

void MqttPublisher::onDisconnect(int result) {
  bool wasConnected = false;
  {
    std::lock_guard lock(mutex_);
    wasConnected = connected_.exchange(false);
    // What is still queued here or in the library was never written to the
    // socket, and goes with the connection: counted before anyone hears the
    // connection is gone.
    dropped_.fetch_add(inFlight_.exchange(0));
    queue_.clear();
    gatherStart_.reset();
  }
  changed_.notify_all();
  // 0: our own disconnection at the end.
  if (result != 0) noteState(label_ + " is away (" + reasonFor(result, wasConnected) + ")");
}

// The library's words, with what it logged of a TLS failure (the certificate
// check, say), and a hint where a plain client met a broker that wants TLS.
std::string MqttPublisher::reasonFor(int result, bool wasConnected) const {
  std::string reason = result == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(result);
  if (result == MOSQ_ERR_TLS && !lastLibraryError_.empty()) reason += " " + lastLibraryError_;
  if (!tls_ && !wasConnected && (result == MOSQ_ERR_CONN_LOST || result == MOSQ_ERR_PROTOCOL)) {
    if (!reason.empty() && reason.back() == '.') reason.pop_back();
    reason += " before it answered; if it wants TLS, set TRACKMQTTCAFILE";
  }
  return reason;
}

// A message is written to the socket; a waiting caller hears of it at the end of the thread's turn.
void MqttPublisher::onPublish() { inFlight_.fetch_sub(1); }

// A refusal is told even after the broker was told away: it is there, and says why it will not take us.
void MqttPublisher::noteRefusal(std::string why) {
  {
    std::lock_guard lock(mutex_);
    refusal_ = why;
    if (refusalNoted_) return;
    refusalNoted_ = awayNoted_ = true;
    awayText_ = label_ + " refused us (" + why + ")";
    stateNotices_.push_back(awayText_);
  }
  changed_.notify_all();
}

// One line per change: a broker that stays away is told once.
void MqttPublisher::noteState(std::string text) {
  {
    std::lock_guard lock(mutex_);
    if (awayNoted_) return;
    awayNoted_ = true;
    awayText_ = text;
    stateNotices_.push_back(std::move(text));
  }
  changed_.notify_all();
}

void MqttPublisher::noteAway(int result) { noteState(label_ + " is away (" + reasonFor(result, false) + ")"); }

}  // namespace zembrix
