// The tracker's events on an MQTT broker (TRACKMQTT, or the tool's --mqtt):
// each JSON line under <prefix>/<system ID>/<event kind>, so that many sites
// and receivers can feed one broker and a reader picks what it wants.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "events/event_outputs.h"
#include "platform/net/mqtt_publisher.h"
#include "platform/net/tcp_client.h"

namespace zembrix {

inline constexpr std::uint16_t defaultMqttPort = 1883;
inline constexpr std::uint16_t defaultMqttTlsPort = 8883;

struct MqttSettings {
  std::string target;  // host[:port]; empty: no broker
  std::string topicPrefix = "zembrix";
  MqttLogin login;
  MqttTls tls;
};

// The settings' names in refusals: the tracker's keys, or the tool's switches.
struct MqttSettingNames {
  const char* target = "TRACKMQTT";
  const char* topic = "TRACKMQTTTOPIC";
};

// "host", "host:port" or "[v6 address]" with an optional ":port"; an empty
// text when it parses, else the refusal naming the setting.
std::string parseMqttTarget(std::string_view value, const char* setting, NetworkAddress* broker,
                            std::uint16_t defaultPort = defaultMqttPort);
// Levels joined by "/", none empty, no wildcard and not the broker's own "$" topics.
std::string topicPrefixError(std::string_view prefix, const char* setting);

class MqttOutput : public EventOutput {
 public:
  MqttOutput(std::unique_ptr<MqttPublisher> publisher, std::string topicPrefix, std::string settingName)
      : publisher_(std::move(publisher)), topicPrefix_(std::move(topicPrefix)), settingName_(std::move(settingName)) {}

  void deliver(const StampedEvent& event) override;
  std::uint64_t dropped() const override { return publisher_->dropped(); }
  const char* droppedField() const override { return "mqtt_dropped"; }
  std::string dropNotice(std::uint64_t dropped) const override {
    std::string why = publisher_->refusal();
    return settingName_ + " dropped " + std::to_string(dropped) + " events: the broker " +
           (why.empty() ? "is away or too slow" : "refused us (" + why + ")");
  }
  std::vector<std::string> takeNotices() override { return publisher_->takeStateNotices(); }
  std::string linkDownNotice() const override { return publisher_->awayNotice(); }
  MqttPublisher& publisher() { return *publisher_; }

 private:
  std::unique_ptr<MqttPublisher> publisher_;
  std::string topicPrefix_;
  std::string settingName_;
};

struct MqttOutputOpened {
  std::unique_ptr<MqttOutput> output;
  std::string error;  // names the setting
};

// Checks the settings, resolves the broker's host and starts connecting.
MqttOutputOpened openMqttOutput(const MqttSettings& settings, const MqttSettingNames& names = {});

}  // namespace zembrix
