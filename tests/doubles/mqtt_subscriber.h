// A reader on the broker for the tests: subscribes to one filter, again after
// every reconnection, and keeps every message that arrives, in order.
#pragma once

#include <mosquitto.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace zembrix::testing {

struct MqttMessage {
  std::string topic;
  std::string payload;
  bool retained = false;
  int qos = 0;
  bool operator==(const MqttMessage& other) const { return topic == other.topic && payload == other.payload; }
};

class MqttSubscriber {
 public:
  static constexpr int waitLimitMs = 20000;

  MqttSubscriber(std::uint16_t port, std::string filter) : filter_(std::move(filter)) {
    mosquitto_lib_init();
    client_ = mosquitto_new(nullptr, true, this);
    mosquitto_connect_callback_set(client_, [](mosquitto* client, void* self, int result) {
      if (result == 0) mosquitto_subscribe(client, nullptr, static_cast<MqttSubscriber*>(self)->filter_.c_str(), 0);
    });
    mosquitto_subscribe_callback_set(client_, [](mosquitto*, void* self, int, int, const int*) {
      static_cast<MqttSubscriber*>(self)->setSubscribed(true);
    });
    mosquitto_disconnect_callback_set(client_, [](mosquitto*, void* self, int) {
      static_cast<MqttSubscriber*>(self)->setSubscribed(false);
    });
    mosquitto_message_callback_set(client_, [](mosquitto*, void* self, const mosquitto_message* message) {
      static_cast<MqttSubscriber*>(self)->keep(*message);
    });
    mosquitto_reconnect_delay_set(client_, 1, 1, false);
    mosquitto_connect_async(client_, "127.0.0.1", port, 30);
    mosquitto_loop_start(client_);
  }
  ~MqttSubscriber() {
    mosquitto_disconnect(client_);
    mosquitto_loop_stop(client_, false);
    mosquitto_destroy(client_);
  }
  MqttSubscriber(const MqttSubscriber&) = delete;
  MqttSubscriber& operator=(const MqttSubscriber&) = delete;

  bool waitUntilSubscribed() {
    return waitFor([this] { return subscribed_; });
  }
  bool waitForCount(std::size_t count) {
    return waitFor([this, count] { return messages_.size() >= count; });
  }
  std::vector<MqttMessage> messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  bool waitFor(const std::function<bool()>& condition) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(waitLimitMs), condition);
  }
  void setSubscribed(bool subscribed) {
    std::lock_guard lock(mutex_);
    subscribed_ = subscribed;
    changed_.notify_all();
  }
  void keep(const mosquitto_message& message) {
    std::lock_guard lock(mutex_);
    messages_.push_back({message.topic, std::string(static_cast<const char*>(message.payload),
                                                    static_cast<std::size_t>(message.payloadlen)),
                         message.retain, message.qos});
    changed_.notify_all();
  }

  std::string filter_;
  mosquitto* client_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool subscribed_ = false;
  std::vector<MqttMessage> messages_;
};

}  // namespace zembrix::testing
