// The tracker's figures as a Prometheus scrape ("/metrics" of the web view),
// kept from the events: the decoder-state event's figures, the calls started
// by kind and those open now, and the confirmed site as an info metric.
// Nothing is labelled by talkgroup or radio: their number has no bound.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "events/event_outputs.h"

namespace zembrix {

// One metric taken from a decoder-state field. A new figure of that event
// becomes a metric by one more row of the table in metrics_page.cpp.
struct DecoderStateMetric {
  const char* field;   // the event's field
  const char* name;    // the metric's name
  const char* type;    // "counter" or "gauge"
  const char* help;
  const char* labels;  // "" or `result="good"`
  bool whenAbsent;     // shown as 0 before the field exists, else left out
};

inline constexpr const char* metricsContentType = "text/plain; version=0.0.4; charset=utf-8";

class MetricsPage {
 public:
  void apply(const StampedEvent& stamped);
  // The exposition text, every family with its HELP and TYPE.
  std::string text() const;

 private:
  void takeDecoderState(const TrackerEvent& event);

  mutable std::mutex mutex_;
  std::map<std::string, std::int64_t> figures_;  // decoder-state fields by name
  std::map<std::string, std::uint64_t> dropped_;  // by output, from the "<output>_dropped" fields
  std::map<std::string, std::uint64_t> callsStarted_;
  std::set<std::uint16_t> activeChannels_;
  std::optional<std::map<std::string, std::string>> site_;
};

}  // namespace zembrix
