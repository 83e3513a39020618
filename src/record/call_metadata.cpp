#include "record/call_metadata.h"

#include <cmath>
#include <cstdio>

#include "events/event_json.h"

namespace zembrix {
namespace {

std::string seconds(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

std::string flag(bool value) { return value ? "1" : "0"; }

std::string sourceList(const RecordedCall& call) {
  std::string list = "[";
  for (const RecordedCall::Source& source : call.sources) {
    if (list.size() > 1) list += ",";
    auto time = call.startTime + static_cast<std::int64_t>(std::floor(source.position));
    list += "{\"src\":" + std::to_string(source.id) + ",\"time\":" + std::to_string(time) +
            ",\"pos\":" + seconds(source.position) + ",\"emergency\":" + flag(source.emergency) +
            ",\"signal_system\":\"\",\"tag\":" + jsonString(source.tag) + "}";
  }
  return list + "]";
}

std::string patchList(const RecordedCall& call) {
  std::string list = "[";
  for (std::uint32_t target : call.patchedTargets) {
    if (list.size() > 1) list += ",";
    list += std::to_string(target);
  }
  return list + "]";
}

}  // namespace

std::string callMetadataJson(const RecordedCall& call) {
  const std::string freq = std::to_string(call.frequencyHz);
  const std::string start = std::to_string(call.startTime);
  std::string json = "{\n";
  json += "\"freq\": " + freq + ",\n";
  json += "\"start_time\": " + start + ",\n";
  json += "\"stop_time\": " + std::to_string(call.stopTime) + ",\n";
  json += "\"emergency\": " + flag(call.emergency) + ",\n";
  json += "\"encrypted\": 0,\n";
  json += "\"call_length\": " + std::to_string(std::lround(call.lengthSeconds)) + ",\n";
  json += "\"talkgroup\": " + std::to_string(call.target) + ",\n";
  json += "\"talkgroup_tag\": " + jsonString(call.targetTag) + ",\n";
  json += "\"talkgroup_description\": " + jsonString(call.targetTitle) + ",\n";
  json += "\"talkgroup_group_tag\": \"\",\n";
  json += "\"talkgroup_group\": \"\",\n";
  json += "\"audio_type\": \"analog\",\n";
  json += "\"short_name\": " + jsonString(call.system) + ",\n";
  json += "\"freqList\": [{\"freq\":" + freq + ",\"time\":" + start + ",\"pos\":0.00,\"len\":" +
          seconds(call.lengthSeconds) + ",\"error_count\":0,\"spike_count\":0}],\n";
  json += "\"srcList\": " + sourceList(call) + ",\n";
  json += "\"patched_talkgroups\": " + patchList(call) + "\n";
  return json + "}\n";
}

}  // namespace zembrix
