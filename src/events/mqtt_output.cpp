#include "events/mqtt_output.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

namespace zembrix {
namespace {

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The host and the text after it (empty, or ":port").
bool splitHost(std::string_view value, std::string_view* host, std::string_view* rest) {
  if (!value.empty() && value.front() == '[') {
    std::size_t close = value.find(']');
    if (close == std::string_view::npos) return false;
    *host = value.substr(1, close - 1);
    *rest = value.substr(close + 1);
    return true;
  }
  std::size_t colon = value.find(':');
  // Several colons without brackets: an IPv6 address whose port cannot be told apart.
  if (colon != std::string_view::npos && value.find(':', colon + 1) != std::string_view::npos) return false;
  *host = value.substr(0, colon);
  *rest = colon == std::string_view::npos ? std::string_view() : value.substr(colon);
  return true;
}

}  // namespace

std::string parseMqttTarget(std::string_view value, const char* setting, NetworkAddress* broker,
                            std::uint16_t defaultPort) {
  const std::string malformed =
      std::string(setting) + ": " + quoted(value) + " should be host or host:port (an IPv6 address in brackets)";
  std::string_view host;
  std::string_view rest;
  if (!splitHost(value, &host, &rest) || host.empty()) return malformed;
  unsigned port = defaultPort;
  if (!rest.empty()) {
    std::string_view digits = rest.substr(1);
    if (rest.front() != ':' || digits.empty()) return malformed;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (end != digits.data() + digits.size()) return malformed;
    if (error != std::errc() || port == 0 || port > 65535)
      return std::string(setting) + ": the port of " + quoted(value) + " should be 1 to 65535";
  }
  broker->host = std::string(host);
  broker->port = static_cast<std::uint16_t>(port);
  return "";
}

std::string topicPrefixError(std::string_view prefix, const char* setting) {
  const std::string start = std::string(setting) + ": " + quoted(prefix);
  if (prefix.find_first_of("+#") != std::string_view::npos) return start + " should hold no MQTT wildcard (+ or #)";
  if (prefix.empty() || prefix.front() == '/' || prefix.back() == '/' || prefix.find("//") != std::string_view::npos)
    return start + " should have no empty level (levels are joined by /)";
  if (prefix.front() == '$') return start + " should not start with $ (the broker's own topics)";
  return "";
}

void MqttOutput::deliver(const StampedEvent& event) {
  std::string topic = topicPrefix_;
  topic.append("/").append(std::to_string(event.systemId)).append("/").append(eventKindName(event.event.kind));
  publisher_->publish(topic, event.line);
}

// Files the library would only fail on at the first connection, told at start-up with their setting.
std::string tlsFilesError(const MqttTls& tls) {
  if (!tls.on() && (!tls.certFile.empty() || !tls.keyFile.empty()))
    return "TRACKMQTTCERT: a client certificate needs TRACKMQTTCAFILE";
  if (tls.certFile.empty() != tls.keyFile.empty()) return "TRACKMQTTCERT and TRACKMQTTKEY go together";
  struct PemFile {
    const char* setting;
    const std::string* name;
    const char* marker;  // what a PEM file of its kind holds
    const char* holds;
  };
  const PemFile files[] = {{"TRACKMQTTCAFILE", &tls.caFile, "-----BEGIN CERTIFICATE-----", "certificate"},
                           {"TRACKMQTTCERT", &tls.certFile, "-----BEGIN CERTIFICATE-----", "certificate"},
                           {"TRACKMQTTKEY", &tls.keyFile, "PRIVATE KEY-----", "private key"}};
  for (const PemFile& file : files) {
    if (file.name->empty()) continue;
    std::ifstream opened(*file.name);
    if (!opened) return std::string(file.setting) + ": cannot read " + quoted(*file.name) + ": " + std::strerror(errno);
    const std::string text((std::istreambuf_iterator<char>(opened)), std::istreambuf_iterator<char>());
    if (text.find(file.marker) == std::string::npos)
      return std::string(file.setting) + ": " + quoted(*file.name) + " holds no PEM " + file.holds;
  }
  return "";
}

MqttOutputOpened openMqttOutput(const MqttSettings& settings, const MqttSettingNames& names) {
  NetworkAddress broker;
  const std::uint16_t port = settings.tls.on() ? defaultMqttTlsPort : defaultMqttPort;
  if (std::string error = parseMqttTarget(settings.target, names.target, &broker, port); !error.empty())
    return {nullptr, error};
  if (std::string error = tlsFilesError(settings.tls); !error.empty()) return {nullptr, error};
  if (std::string error = topicPrefixError(settings.topicPrefix, names.topic); !error.empty()) return {nullptr, error};
  if (settings.login.user.empty() && !settings.login.password.empty())
    return {nullptr, "TRACKMQTTPASSWORD: a password needs its TRACKMQTTUSER"};
  MqttPublisherOpened opened = openMqttPublisher(broker, settings.login, names.target, settings.tls);
  if (!opened.publisher) return {nullptr, opened.error};
  return {std::make_unique<MqttOutput>(std::move(opened.publisher), settings.topicPrefix, names.target), ""};
}

}  // namespace zembrix
