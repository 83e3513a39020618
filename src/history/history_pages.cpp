#include "history/history_pages.h"

#include <charconv>
#include <filesystem>
#include <string_view>

#include "events/event_json.h"

namespace zembrix {
namespace {

constexpr std::int64_t msPerHour = 3'600'000;
constexpr std::size_t summaryCalls = 20;

std::string_view fieldOf(const FormFields& fields, std::string_view name) {
  for (const auto& [key, value] : fields) {
    if (key == name) return value;
  }
  return {};
}

std::optional<long> numberOf(std::string_view text, long low, long high) {
  int base = 10;
  if (text.starts_with('#')) {
    text.remove_prefix(1);
    base = 16;
  }
  long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

// An ID field, left out when empty; false when it is not an ID.
// Groups and channels have 16-bit IDs; radios of an extended-addressing site 20-bit ones.
bool takeId(const FormFields& fields, const char* name, std::optional<std::uint32_t>& id, std::string& why,
            long highest = 0xFFFF) {
  std::string_view text = fieldOf(fields, name);
  if (text.empty()) return true;
  std::optional<long> value = numberOf(text, 0, highest);
  if (!value) {
    why = std::string(name) + " should be an ID: a number from 0 to " + std::to_string(highest) + ", or #hex";
    return false;
  }
  id = static_cast<std::uint32_t>(*value);
  return true;
}

WebPage refusal(int status, const std::string& why) { return {status, "text/plain; charset=utf-8", why + "\n"}; }

std::string callJson(const CallRow& call) {
  std::string json = "{\"start\":" + jsonString(isoTimeText(call.startMs)) +
                     ",\"start_ms\":" + std::to_string(call.startMs) + ",\"length_ms\":" + std::to_string(call.lengthMs) +
                     ",\"channel\":" + std::to_string(call.channel) + ",\"kind\":" + jsonString(call.kind) +
                     ",\"target\":" + std::to_string(call.target) + ",\"target_title\":" + jsonString(call.targetTitle) +
                     ",\"callers\":[";
  for (std::size_t i = 0; i < call.callers.size(); ++i) {
    json += i ? "," : "";
    json += "{\"radio\":" + std::to_string(call.callers[i].radio) + ",\"title\":" + jsonString(call.callers[i].title) + "}";
  }
  json += std::string("],\"digital\":") + (call.digital ? "true" : "false") +
          ",\"emergency\":" + (call.emergency ? "true" : "false") + ",\"patch\":" + (call.patch ? "true" : "false") +
          ",\"reason\":" + jsonString(call.reason) +
          ",\"recording\":" + (call.recording ? jsonString(*call.recording) : std::string("null")) + "}";
  return json;
}

// Quoted when it holds a comma, a quote or a line end; its quotes doubled.
std::string csvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

std::optional<CallFilter> callFilterOf(const FormFields& fields, std::int64_t nowMs, std::string& why) {
  CallFilter filter;
  long hours = 24;
  if (std::string_view text = fieldOf(fields, "hours"); !text.empty()) {
    std::optional<long> value = numberOf(text, 1, maxHistoryHours);
    if (!value) {
      why = "hours should be a number from 1 to " + std::to_string(maxHistoryHours);
      return std::nullopt;
    }
    hours = *value;
  }
  filter.sinceMs = nowMs - hours * msPerHour;
  if (std::string_view text = fieldOf(fields, "limit"); !text.empty()) {
    std::optional<long> value = numberOf(text, 1, CallFilter::maxLimit);
    if (!value) {
      why = "limit should be a number from 1 to " + std::to_string(CallFilter::maxLimit);
      return std::nullopt;
    }
    filter.limit = static_cast<std::size_t>(*value);
  }
  if (!takeId(fields, "group", filter.group, why) || !takeId(fields, "radio", filter.radio, why, 0xFFFFF) ||
      !takeId(fields, "channel", filter.channel, why)) {
    return std::nullopt;
  }
  std::string_view emergency = fieldOf(fields, "emergency");
  filter.emergencyOnly = emergency == "1" || emergency == "true" || emergency == "on";
  return filter;
}

std::string callsJson(const std::vector<CallRow>& calls) {
  std::string json = "[";
  for (std::size_t i = 0; i < calls.size(); ++i) json += (i ? "," : "") + callJson(calls[i]);
  return json + "]";
}

std::string hoursJson(const std::vector<HourCount>& hours) {
  std::string json = "[";
  for (std::size_t i = 0; i < hours.size(); ++i) {
    json += i ? "," : "";
    json += "{\"hour\":" + jsonString(isoTimeText(hours[i].hourStartMs)) + ",\"calls\":" + std::to_string(hours[i].calls) + "}";
  }
  return json + "]";
}

std::string historyCsvHeader() {
  return "start,start_unix_ms,length_ms,channel,kind,target,target_title,callers,caller_titles,digital,emergency,"
         "patch,reason,recording\n";
}

std::string historyCsvLine(const CallRow& call) {
  std::string callers;
  std::string callerTitles;
  for (const CallRow::Caller& caller : call.callers) {
    callers += (callers.empty() ? "" : " ") + std::to_string(caller.radio);
    callerTitles += (callerTitles.empty() ? "" : "; ") + caller.title;
  }
  auto flag = [](bool on) { return on ? "1" : "0"; };
  return isoTimeText(call.startMs) + "," + std::to_string(call.startMs) + "," + std::to_string(call.lengthMs) + "," +
         std::to_string(call.channel) + "," + csvField(call.kind) + "," + std::to_string(call.target) + "," +
         csvField(call.targetTitle) + "," + callers + "," + csvField(callerTitles) + "," + flag(call.digital) + "," +
         flag(call.emergency) + "," + flag(call.patch) + "," + csvField(call.reason) + "," +
         csvField(call.recording.value_or("")) + "\n";
}

// Opened for each page, so the writer is the last to close it and takes its log file away.
std::unique_ptr<HistoryDatabase> HistoryPages::database(std::string& why) {
  std::string fileName = place_->fileName();
  // Before the first call of a site is written there is nothing to read.
  if (fileName.empty() || !std::filesystem::exists(fileName)) return nullptr;
  HistoryOpened opened = HistoryDatabase::open(fileName, true);
  if (!opened.database) why = opened.result.why;
  return std::move(opened.database);
}

WebPage HistoryPages::calls(const FormFields& fields) {
  std::string why;
  std::optional<CallFilter> filter = callFilterOf(fields, place_->nowMs(), why);
  if (!filter) return refusal(400, why);
  std::unique_ptr<HistoryDatabase> history = database(why);
  if (!why.empty()) return refusal(503, why);
  std::vector<CallRow> rows = history ? history->calls(*filter) : std::vector<CallRow>{};
  return {200, "application/json", "{\"now\":" + jsonString(isoTimeText(place_->nowMs())) + ",\"calls\":" + callsJson(rows) + "}"};
}

WebPage HistoryPages::summary(const FormFields& fields) {
  std::string why;
  std::optional<CallFilter> filter = callFilterOf(fields, place_->nowMs(), why);
  if (!filter) return refusal(400, why);
  if (filter->group.has_value() == filter->radio.has_value()) return refusal(400, "name one group or one radio");
  filter->channel.reset();
  filter->limit = std::min(filter->limit, summaryCalls);
  std::unique_ptr<HistoryDatabase> history = database(why);
  if (!why.empty()) return refusal(503, why);
  std::string title;
  std::vector<CallRow> rows;
  std::vector<HourCount> hours;
  if (history) {
    // A patch is called as a group is, by its own ID.
    title = filter->group ? history->titleOf(TitleKind::group, *filter->group)
                          : history->titleOf(TitleKind::radio, *filter->radio);
    if (filter->group && title.empty()) title = history->titleOf(TitleKind::patch, *filter->group);
    rows = history->calls(*filter);
    hours = history->hourlyCounts(*filter);
  }
  const char* kind = filter->group ? "group" : "radio";
  std::uint32_t id = filter->group ? *filter->group : *filter->radio;
  return {200, "application/json",
          std::string("{\"kind\":\"") + kind + "\",\"id\":" + std::to_string(id) + ",\"title\":" + jsonString(title) +
              ",\"calls\":" + callsJson(rows) + ",\"hours\":" + hoursJson(hours) + "}"};
}

void HistoryPages::addTo(WebServer& server, std::shared_ptr<HistoryPages> pages) {
  server.addPage("/history/calls", [pages](const FormFields& fields) { return pages->calls(fields); });
  server.addPage("/history/summary", [pages](const FormFields& fields) { return pages->summary(fields); });
}

}  // namespace zembrix
