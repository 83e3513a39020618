// The call history as the web view and the export show it: a query's filter
// from a page's fields, the calls and the hourly counts as JSON, and the
// calls as CSV lines. The pages read the current system's database on the
// web server's thread, over a read-only connection of each page's own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/call_history.h"
#include "history/history_database.h"
#include "platform/net/web_server.h"

namespace zembrix {

inline constexpr int maxHistoryHours = 168;

// hours (1..168, 24 when left out), group, radio, channel (decimal, or hex
// after "#"), emergency=1, limit (1..1000); none, with why, when one is bad.
std::optional<CallFilter> callFilterOf(const FormFields& fields, std::int64_t nowMs, std::string& why);

std::string callsJson(const std::vector<CallRow>& calls);
std::string hoursJson(const std::vector<HourCount>& hours);

std::string historyCsvHeader();
// One call as a CSV line, with its end of line.
std::string historyCsvLine(const CallRow& call);

class HistoryPages {
 public:
  explicit HistoryPages(std::shared_ptr<HistoryPlace> place) : place_(std::move(place)) {}

  // "/history/calls": the calls the fields ask for.
  WebPage calls(const FormFields& fields);
  // "/history/summary": one group's or radio's last calls and its calls per hour.
  WebPage summary(const FormFields& fields);
  // Both pages on the server.
  static void addTo(WebServer& server, std::shared_ptr<HistoryPages> pages);

 private:
  // The current system's database; null when it has none yet.
  std::unique_ptr<HistoryDatabase> database(std::string& why);

  std::shared_ptr<HistoryPlace> place_;
};

}  // namespace zembrix
