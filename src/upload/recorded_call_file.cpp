#include "upload/recorded_call_file.h"

#include "platform/common/files.h"
#include "platform/common/json_value.h"

namespace zembrix {
namespace {

// A metadata file is a few kilobytes; more is not one.
constexpr std::size_t maxMetadataBytes = 256 * 1024;

std::uint32_t idOf(double number) { return number >= 0 && number < 4294967296.0 ? static_cast<std::uint32_t>(number) : 0; }

// ".../calls/<system>/YYYY/MM/DD/name" -> "<system>"
std::string systemOfPath(const std::string& path) {
  std::size_t end = path.size();
  for (int folders = 0; folders < 4 && end != std::string::npos && end > 0; ++folders) end = path.rfind('/', end - 1);
  if (end == std::string::npos || end == 0) return "";
  std::size_t start = path.rfind('/', end - 1);
  return path.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

void takeSources(const JsonValue& metadata, RecordedCall& call) {
  const JsonValue* sources = metadata.member("srcList");
  if (!sources || sources->type != JsonValue::Type::array) return;
  for (const JsonValue& source : sources->items) {
    call.sources.push_back({idOf(source.numberOr("src", 0)), source.numberOr("pos", 0), source.flagOr("emergency", false)});
  }
}

void takePatches(const JsonValue& metadata, RecordedCall& call) {
  const JsonValue* patches = metadata.member("patched_talkgroups");
  if (!patches || patches->type != JsonValue::Type::array) return;
  for (const JsonValue& patched : patches->items) {
    if (patched.type == JsonValue::Type::number) call.patchedTargets.push_back(idOf(patched.number));
  }
}

}  // namespace

std::optional<RecordedCall> readRecordedCall(const std::string& metadataPath, std::string& error) {
  FileContents contents = readWholeFile(metadataPath);
  if (!contents.found || !contents.error.empty()) {
    error = metadataPath + ": " + (contents.found ? contents.error : "no such file");
    return std::nullopt;
  }
  std::optional<JsonValue> metadata =
      contents.text.size() <= maxMetadataBytes ? parseJson(contents.text) : std::nullopt;
  if (!metadata || metadata->type != JsonValue::Type::object) {
    error = metadataPath + ": not a call's metadata";
    return std::nullopt;
  }
  RecordedCall call;
  call.metadataPath = metadataPath;
  call.audioPath = audioFileBeside(metadataPath);
  if (call.audioPath.empty()) {
    error = metadataPath + ": its recording is gone";
    return std::nullopt;
  }
  call.audioType = call.audioPath.substr(call.audioPath.rfind('.') + 1);
  call.system = systemOfPath(metadataPath);
  call.startTime = static_cast<std::int64_t>(metadata->numberOr("start_time", 0));
  call.stopTime = static_cast<std::int64_t>(metadata->numberOr("stop_time", static_cast<double>(call.startTime)));
  call.lengthSeconds = metadata->numberOr("call_length", static_cast<double>(call.stopTime - call.startTime));
  call.frequencyHz = static_cast<std::int64_t>(metadata->numberOr("freq", 0));
  call.target = idOf(metadata->numberOr("talkgroup", 0));
  call.targetTitle = metadata->textOr("talkgroup_tag", "");
  call.targetTag = metadata->textOr("talkgroup_description", "");
  call.emergency = metadata->flagOr("emergency", false);
  takeSources(*metadata, call);
  takePatches(*metadata, call);
  return call;
}

}  // namespace zembrix
