#include "upload/call_servers.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <vector>

namespace zembrix {
namespace {

// Larger files are not sent: no call lasts that long.
constexpr std::size_t maxAudioBytes = 64 * 1024 * 1024;

struct AudioFile {
  std::string path;
  std::string name;  // without the folders
  std::string mimeType;
  std::string bytes;
};

std::string mimeTypeOf(const std::string& audioType) {
  if (audioType == "opus") return "audio/ogg";
  if (audioType == "wav") return "audio/wav";
  if (audioType == "flac") return "audio/flac";
  if (audioType == "m4a") return "audio/mp4";
  if (audioType == "mp3") return "audio/mpeg";
  return "application/octet-stream";
}

std::string extensionOf(const std::string& path) {
  std::size_t dot = path.rfind('.');
  std::size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return path.substr(dot + 1);
}

std::string withExtension(const std::string& path, const std::string& extension) {
  std::string current = extensionOf(path);
  return path.substr(0, path.size() - (current.empty() ? 0 : current.size() + 1)) + "." + extension;
}

std::optional<AudioFile> readAudio(const std::string& path, std::string& why) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    why = "cannot read " + path;
    return std::nullopt;
  }
  std::ostringstream bytes;
  bytes << file.rdbuf();
  AudioFile audio{path, path.substr(path.rfind('/') + 1), mimeTypeOf(extensionOf(path)), bytes.str()};
  if (audio.bytes.size() > maxAudioBytes) {
    why = path + " is too large to send";
    return std::nullopt;
  }
  return audio;
}

// OpenMHz and Broadcastify Calls take AAC: the recording itself, or the
// AAC copy the recorder made beside it.
std::optional<AudioFile> readAacAudio(const RecordedCall& call, std::string& why) {
  if (call.audioType == "m4a") return readAudio(call.audioPath, why);
  std::string copy = withExtension(call.audioPath, "m4a");
  if (!std::ifstream(copy)) {
    why = "needs an AAC recording (" + copy + "), which needs ffmpeg";
    return std::nullopt;
  }
  return readAudio(copy, why);
}

std::string numberText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

std::string rfc3339(std::int64_t unixSeconds) {
  std::time_t whole = static_cast<std::time_t>(unixSeconds);
  std::tm utc{};
  gmtime_r(&whole, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", &utc);
  return text;
}

std::string idArray(const std::vector<std::uint32_t>& ids) {
  std::string text = "[";
  for (std::uint32_t id : ids) text += (text.size() > 1 ? "," : "") + std::to_string(id);
  return text + "]";
}

std::string firstSource(const RecordedCall& call) {
  return call.sources.empty() ? "0" : std::to_string(call.sources.front().id);
}

FormPart field(std::string name, std::string value) { return {std::move(name), std::move(value), "", ""}; }

FormPart filePart(std::string name, const AudioFile& audio, std::string contentType) {
  return {std::move(name), audio.bytes, audio.name, std::move(contentType)};
}

// A short reason from an answer: its status and its first line, without the key.
std::string refusalText(const HttpAnswer& answer, const std::string& key) {
  if (answer.status == 0) return answer.error;
  std::string line = answer.body.substr(0, answer.body.find_first_of("\r\n"));
  if (line.size() > 120) line = line.substr(0, 120) + "...";
  std::string text = "the server answered " + std::to_string(answer.status) + (line.empty() ? "" : ": " + line);
  return withoutKey(text, key);
}

UploadOutcome outcomeOf(const HttpAnswer& answer, const std::string& key) {
  if (answer.status >= 200 && answer.status < 300) return {true, false, ""};
  // 4xx other than a timeout or a rate limit: the server will not take this call as it is.
  bool lasting = answer.status >= 400 && answer.status < 500 && answer.status != 408 && answer.status != 429;
  return {false, lasting, refusalText(answer, key)};
}

//   audio audioName audioType dateTime frequency key patches source system systemLabel talkgroup
//   talkgroupLabel talkgroupTag units
UploadOutcome toRdioScanner(const CallServer& server, const RecordedCall& call, const HttpClientOptions& options) {
  std::string why;
  std::optional<AudioFile> audio = readAudio(call.audioPath, why);
  if (!audio) return {false, false, why};
  std::string units = "[";
  for (const RecordedCall::Source& source : call.sources) {
    if (units.size() > 1) units += ",";
    units += "{\"id\":" + std::to_string(source.id) + ",\"offset\":" + numberText(source.position) + "}";
  }
  units += "]";
  std::vector<FormPart> parts{
      filePart("audio", *audio, audio->mimeType),
      field("audioName", audio->name),
      field("audioType", audio->mimeType),
      // The API's own example names these two audioFileName and audioMime.
      field("audioFileName", audio->name),
      field("audioMime", audio->mimeType),
      field("dateTime", rfc3339(call.startTime)),
      field("frequency", std::to_string(call.frequencyHz)),
      field("key", server.key),
      field("patches", idArray(call.patchedTargets)),
      field("source", firstSource(call)),
      field("system", server.system),
      field("systemLabel", call.system),
      field("talkgroup", std::to_string(call.target)),
      field("talkgroupLabel", call.targetTitle),
      field("talkgroupTag", call.targetTag),
      field("units", units),
  };
  HttpUrl url = server.url;
  // The setting is the server's own address; the form is at its API's path.
  constexpr std::string_view apiPath = "/api/call-upload";
  if (!url.path.ends_with(apiPath)) url.path = (url.path.ends_with('/') ? url.path.substr(0, url.path.size() - 1) : url.path) + std::string(apiPath);
  return outcomeOf(postForm(url, parts, options), server.key);
}

//   call freq start_time stop_time call_length talkgroup_num emergency api_key source_list patch_list
UploadOutcome toOpenMhz(const CallServer& server, const RecordedCall& call, const HttpClientOptions& options) {
  std::string why;
  std::optional<AudioFile> audio = readAacAudio(call, why);
  if (!audio) return {false, true, why};
  std::string sources = "[";
  for (const RecordedCall::Source& source : call.sources) {
    if (sources.size() > 1) sources += ",";
    sources += "{\"pos\":" + numberText(source.position) + ",\"src\":" + std::to_string(source.id) +
               ",\"emergency\":" + (source.emergency ? "1" : "0") + "}";
  }
  sources += "]";
  std::vector<FormPart> parts{
      filePart("call", *audio, "application/octet-stream"),
      field("freq", std::to_string(call.frequencyHz)),
      field("start_time", std::to_string(call.startTime)),
      field("stop_time", std::to_string(call.stopTime)),
      field("call_length", numberText(call.lengthSeconds)),
      field("talkgroup_num", std::to_string(call.target)),
      field("emergency", call.emergency ? "1" : "0"),
      field("api_key", server.key),
      field("source_list", sources),
      field("patch_list", idArray(call.patchedTargets)),
      field("error_count", "0"),
      field("spike_count", "0"),
  };
  HttpUrl url = server.url;
  if (!url.path.ends_with('/')) url.path += '/';
  url.path += server.system + "/upload";
  return outcomeOf(postForm(url, parts, options), server.key);
}

//   step 1: apiKey systemId callDuration ts tg src freq filename -> "0 <upload URL>" or "<code> <why>"
//   step 2: PUT of the audio to that URL
UploadOutcome toBroadcastify(const CallServer& server, const RecordedCall& call, const HttpClientOptions& options) {
  std::string why;
  std::optional<AudioFile> audio = readAacAudio(call, why);
  if (!audio) return {false, true, why};
  std::vector<FormPart> parts{
      field("apiKey", server.key),
      field("systemId", server.system),
      field("callDuration", numberText(call.lengthSeconds)),
      field("ts", std::to_string(call.startTime)),
      field("tg", std::to_string(call.target)),
      field("src", firstSource(call)),
      field("freq", std::to_string(call.frequencyHz)),
      field("filename", audio->name),
  };
  HttpAnswer registered = postForm(server.url, parts, options);
  if (registered.status != 200) return outcomeOf(registered, server.key);
  std::string line = registered.body.substr(0, registered.body.find_first_of("\r\n"));
  if (!line.starts_with("0 ")) return {false, true, withoutKey("the server refused the call: " + line, server.key)};
  std::optional<HttpUrl> uploadUrl = parseHttpUrl(line.substr(2));
  if (!uploadUrl) return {false, false, "the server's upload address is not a web address"};
  return outcomeOf(putBody(*uploadUrl, audio->bytes, "audio/aac", options), server.key);
}

}  // namespace

std::string withoutKey(std::string text, const std::string& key) {
  if (key.empty()) return text;
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 3)) {
    text.replace(at, key.size(), "***");
  }
  return text;
}

UploadOutcome uploadCall(const CallServer& server, const RecordedCall& call, const HttpClientOptions& options) {
  switch (server.api) {
    case CallServerApi::openMhz: return toOpenMhz(server, call, options);
    case CallServerApi::broadcastify: return toBroadcastify(server, call, options);
    default: return toRdioScanner(server, call, options);
  }
}

}  // namespace zembrix
