#include "events/recording_list.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "events/event_json.h"
#include "platform/common/files.h"
#include "platform/common/json_value.h"

namespace zembrix {
namespace {

namespace fs = std::filesystem;

// A metadata file is a few kilobytes; a larger one is not read.
constexpr std::uintmax_t maxMetadataBytes = 64 * 1024;

struct Listed {
  double start = 0;
  std::string json;
};

// Whole to the last digit: a start time or a frequency in Hz has ten.
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

std::string sourcesJson(const JsonValue& metadata) {
  std::string text = "[";
  const JsonValue* sources = metadata.member("srcList");
  if (sources && sources->type == JsonValue::Type::array) {
    for (const JsonValue& source : sources->items) {
      if (text.size() > 1) text += ",";
      text += number(source.numberOr("src", 0));
    }
  }
  return text + "]";
}

std::optional<Listed> listed(const fs::path& metadataPath, const std::string& system, const std::string& folder) {
  std::error_code error;
  if (!fs::is_regular_file(metadataPath, error) || fs::file_size(metadataPath, error) > maxMetadataBytes) return std::nullopt;
  std::ifstream file(metadataPath);
  std::ostringstream text;
  text << file.rdbuf();
  std::optional<JsonValue> metadata = parseJson(text.str());
  const std::string audio = audioFileBeside(metadataPath.string());
  if (!metadata || metadata->type != JsonValue::Type::object || audio.empty()) return std::nullopt;
  Listed call;
  call.start = metadata->numberOr("start_time", 0);
  call.json = "{\"path\":" + jsonString(audio.substr(folder.size() + 1)) + ",\"system\":" + jsonString(system) +
              ",\"start_time\":" + number(call.start) +
              ",\"call_length\":" + number(metadata->numberOr("call_length", 0)) +
              ",\"talkgroup\":" + number(metadata->numberOr("talkgroup", 0)) +
              ",\"talkgroup_tag\":" + jsonString(metadata->textOr("talkgroup_tag", "")) +
              ",\"talkgroup_description\":" + jsonString(metadata->textOr("talkgroup_description", "")) +
              ",\"emergency\":" + (metadata->flagOr("emergency", false) ? "true" : "false") +
              ",\"freq\":" + number(metadata->numberOr("freq", 0)) + ",\"sources\":" + sourcesJson(*metadata) + "}";
  return call;
}

}  // namespace

std::string recordingListJson(const std::string& folder, std::string_view day, std::size_t maxCalls) {
  const std::string dayFolders = std::string(day.substr(0, 4)) + "/" + std::string(day.substr(5, 2)) + "/" +
                                 std::string(day.substr(8, 2));
  std::vector<Listed> calls;
  bool more = false;
  std::error_code error;
  for (const fs::directory_entry& system : fs::directory_iterator(fs::path(folder) / "calls", error)) {
    const fs::path dayFolder = system.path() / dayFolders;
    for (const fs::directory_entry& entry : fs::directory_iterator(dayFolder, error)) {
      if (entry.path().extension() != ".json") continue;
      if (calls.size() >= maxCalls) {
        more = true;
        break;
      }
      if (std::optional<Listed> call = listed(entry.path(), system.path().filename().string(), folder)) {
        calls.push_back(std::move(*call));
      }
    }
  }
  std::sort(calls.begin(), calls.end(), [](const Listed& a, const Listed& b) { return a.start > b.start; });
  std::string json = "{\"day\":" + jsonString(day) + ",\"recordings\":[";
  for (std::size_t i = 0; i < calls.size(); ++i) json += (i ? "," : "") + calls[i].json;
  return json + "],\"more\":" + (more ? "true" : "false") + "}";
}

}  // namespace zembrix
