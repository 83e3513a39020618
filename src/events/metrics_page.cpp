#include "events/metrics_page.h"

#include <cstring>
#include <string_view>

namespace zembrix {
namespace {

constexpr DecoderStateMetric decoderStateMetrics[] = {
    {"good_messages", "zembrix_messages_total", "counter", "Control-channel messages, by whether they checked",
     "result=\"good\"", true},
    {"bad_messages", "zembrix_messages_total", "counter", "", "result=\"bad\"", true},
    {"frames", "zembrix_frames_total", "counter", "Control-channel frames accepted", "", true},
    {"data_lost", "zembrix_data_lost_total", "counter", "Times input samples were lost before decoding", "", true},
    {"quality", "zembrix_message_quality", "gauge", "Good messages in percent of all", "", true},
    {"uploads_failed", "zembrix_uploads_failed_total", "counter", "Recorded calls whose upload failed", "", true},
    {"receiver_link_up", "zembrix_receiver_link_up", "gauge", "Whether the audio receiver's link is up (1) or down (0)",
     "", false},
    {"frequency_error_hz", "zembrix_frequency_error_hz", "gauge", "The control channel's frequency error in Hz", "",
     false},
};

constexpr const char* callKinds[] = {"group", "individual", "interconnect", "all-call"};
constexpr std::string_view droppedSuffix = "_dropped";

// A label's value with its backslashes, quotes and line ends escaped.
std::string labelValue(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    if (c == '\\' || c == '"') escaped += '\\';
    if (c == '\n') {
      escaped += "\\n";
      continue;
    }
    escaped += c;
  }
  return escaped;
}

void family(std::string& out, const char* name, const char* type, const char* help) {
  out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

void sample(std::string& out, const char* name, std::string_view labels, std::int64_t value) {
  out += name;
  if (!labels.empty()) out += "{" + std::string(labels) + "}";
  out += " " + std::to_string(value) + "\n";
}

std::string textOf(const TrackerEvent& event, const char* name) {
  const EventValue* value = eventField(event, name);
  const auto* text = value ? std::get_if<std::string>(value) : nullptr;
  return text ? *text : std::string();
}

std::int64_t integerOf(const TrackerEvent& event, const char* name) {
  const EventValue* value = eventField(event, name);
  const auto* number = value ? std::get_if<std::int64_t>(value) : nullptr;
  return number ? *number : 0;
}

}  // namespace

void MetricsPage::apply(const StampedEvent& stamped) {
  const TrackerEvent& event = stamped.event;
  std::lock_guard lock(mutex_);
  switch (event.kind) {
    case EventKind::decoderState: takeDecoderState(event); break;
    case EventKind::callStart:
      ++callsStarted_[textOf(event, "kind")];
      activeChannels_.insert(static_cast<std::uint16_t>(integerOf(event, "channel")));
      break;
    case EventKind::callEnd: activeChannels_.erase(static_cast<std::uint16_t>(integerOf(event, "channel"))); break;
    case EventKind::siteConfirmed: {
      char site[8];
      std::snprintf(site, sizeof site, "%.4hx", static_cast<std::uint16_t>(integerOf(event, "site")));
      site_ = {{"site", site}, {"description", textOf(event, "description")}, {"title", textOf(event, "title")}};
      break;
    }
    default: break;
  }
}

void MetricsPage::takeDecoderState(const TrackerEvent& event) {
  for (const EventField& field : event.fields) {
    std::string_view name = field.name;
    std::int64_t value = 0;
    if (const auto* number = std::get_if<std::int64_t>(&field.value)) value = *number;
    if (const auto* flag = std::get_if<bool>(&field.value)) value = *flag ? 1 : 0;
    if (name.ends_with(droppedSuffix)) {
      dropped_[std::string(name.substr(0, name.size() - droppedSuffix.size()))] = static_cast<std::uint64_t>(value);
    } else {
      figures_[std::string(name)] = value;
    }
  }
}

std::string MetricsPage::text() const {
  std::lock_guard lock(mutex_);
  std::string out;
  const char* shownFamily = "";
  for (const DecoderStateMetric& metric : decoderStateMetrics) {
    auto figure = figures_.find(metric.field);
    if (figure == figures_.end() && !metric.whenAbsent) continue;
    if (std::strcmp(shownFamily, metric.name) != 0) family(out, metric.name, metric.type, metric.help);
    shownFamily = metric.name;
    sample(out, metric.name, metric.labels, figure == figures_.end() ? 0 : figure->second);
  }
  family(out, "zembrix_events_dropped_total", "counter", "Events an output could not take, by output");
  std::map<std::string, std::uint64_t> dropped = dropped_;
  dropped.try_emplace("events", 0);
  for (const auto& [output, count] : dropped) {
    sample(out, "zembrix_events_dropped_total", "output=\"" + labelValue(output) + "\"",
           static_cast<std::int64_t>(count));
  }
  family(out, "zembrix_calls_started_total", "counter", "Calls started, by kind");
  for (const char* kind : callKinds) {
    auto started = callsStarted_.find(kind);
    sample(out, "zembrix_calls_started_total", std::string("kind=\"") + kind + "\"",
           started == callsStarted_.end() ? 0 : static_cast<std::int64_t>(started->second));
  }
  family(out, "zembrix_calls_active", "gauge", "Calls on their channels now");
  sample(out, "zembrix_calls_active", "", static_cast<std::int64_t>(activeChannels_.size()));
  if (site_) {
    family(out, "zembrix_site_info", "gauge", "The confirmed site, in its labels");
    std::string labels;
    for (const auto& [name, value] : *site_) labels += (labels.empty() ? "" : ",") + name + "=\"" + labelValue(value) + "\"";
    sample(out, "zembrix_site_info", labels, 1);
  }
  return out;
}

}  // namespace zembrix
