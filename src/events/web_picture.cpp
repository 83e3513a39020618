#include "events/web_picture.h"

#include <cinttypes>
#include <cstdio>
#include <string_view>
#include <tuple>
#include <utility>

#include "events/event_json.h"

namespace zembrix {
namespace {

std::int64_t numberOf(const TrackerEvent& event, std::string_view name, std::int64_t missing = 0) {
  const EventValue* value = eventField(event, name);
  const auto* number = value ? std::get_if<std::int64_t>(value) : nullptr;
  return number ? *number : missing;
}

bool flagOf(const TrackerEvent& event, std::string_view name) {
  const EventValue* value = eventField(event, name);
  const auto* flag = value ? std::get_if<bool>(value) : nullptr;
  return flag && *flag;
}

std::string textOf(const TrackerEvent& event, std::string_view name) {
  const EventValue* value = eventField(event, name);
  const auto* text = value ? std::get_if<std::string>(value) : nullptr;
  return text ? *text : std::string();
}

// Builds one JSON object field by field.
class JsonObject {
 public:
  JsonObject& number(const char* name, std::int64_t value) { return raw(name, std::to_string(value)); }
  JsonObject& flag(const char* name, bool value) { return raw(name, value ? "true" : "false"); }
  JsonObject& text(const char* name, std::string_view value) { return raw(name, jsonString(value)); }
  JsonObject& raw(const char* name, const std::string& json) {
    text_ += text_.size() > 1 ? ",\"" : "\"";
    text_ += name;
    text_ += "\":";
    text_ += json;
    return *this;
  }
  std::string done() { return text_ + "}"; }

 private:
  std::string text_ = "{";
};

template <typename Items, typename ToJson>
std::string jsonArray(const Items& items, ToJson toJson) {
  std::string text = "[";
  for (const auto& item : items) {
    if (text.size() > 1) text += ",";
    text += toJson(item);
  }
  return text + "]";
}

template <typename Call>
JsonObject callObject(const Call& call) {
  JsonObject object;
  object.number("channel", call.channel)
      .text("kind", call.kind)
      .flag("digital", call.digital)
      .flag("emergency", call.emergency)
      .flag("patch", call.patch)
      .number("target", call.target.id)
      .text("target_title", call.target.title)
      .number("target_colour", call.target.colour)
      .text("target_afs", call.target.afs)
      .number("caller", call.caller.id)
      .text("caller_title", call.caller.title)
      .number("caller_colour", call.caller.colour)
      .text("start", isoTimeText(call.startMs))
      .number("start_ms", call.startMs);
  return object;
}

template <typename Call>
std::string listedCallJson(const Call& call) {
  JsonObject object = callObject(call);
  if (!call.recording.empty()) object.text("recording", call.recording);
  if (call.durationMs) return object.number("duration_ms", *call.durationMs).done();
  return object.raw("duration_ms", "null").done();
}

}  // namespace

void WebPicture::apply(const StampedEvent& stamped) {
  const TrackerEvent& event = stamped.event;
  timeMs_ = stamped.unixMs;
  if (systemId_ != stamped.systemId) siteChanged_ = true;
  systemId_ = stamped.systemId;
  switch (event.kind) {
    case EventKind::siteConfirmed: startSite(event); break;
    case EventKind::channelKnown:
    case EventKind::channelLearned: {
      Channel& known = channel(event);
      known.frequency = textOf(event, "frequency");
      break;
    }
    case EventKind::controlChannel: {
      Channel& control = channel(event);
      control.control = true;
      if (std::string frequency = textOf(event, "frequency"); !frequency.empty()) control.frequency = frequency;
      break;
    }
    case EventKind::callStart: startCall(event, stamped.unixMs); break;
    case EventKind::callerChange: changeCaller(event); break;
    case EventKind::callEnd: endCall(event); break;
    case EventKind::decoderState: takeDecoderState(event); break;
    case EventKind::callRecorded: takeRecording(event); break;
    case EventKind::followedCall: {
      std::int64_t followed = numberOf(event, "channel");
      markChannel(followedChannel_);
      followedChannel_ = followed ? std::optional(followed) : std::nullopt;
      markChannel(followedChannel_);
      break;
    }
    default: break;
  }
}

void WebPicture::markChannel(std::optional<std::int64_t> number) {
  if (!number) return;
  if (auto found = channels_.find(*number); found != channels_.end()) found->second.changed = true;
}

// A new site's channels and calls are not the old one's.
void WebPicture::startSite(const TrackerEvent& event) {
  description_ = textOf(event, "description");
  title_ = textOf(event, "title");
  channels_.clear();
  calls_.clear();
  followedChannel_.reset();
  newSite_ = true;
}

void WebPicture::startCall(const TrackerEvent& event, std::int64_t unixMs) {
  Channel& used = channel(event);
  // A call whose end was never told ends where the next one starts.
  if (used.call) endCall(event);
  used.control = false;
  if (std::string frequency = textOf(event, "frequency"); !frequency.empty()) used.frequency = frequency;
  Call call;
  call.id = ++lastCallId_;
  call.channel = numberOf(event, "channel");
  call.kind = textOf(event, "kind");
  call.digital = flagOf(event, "digital");
  call.emergency = flagOf(event, "emergency");
  call.patch = flagOf(event, "patch");
  call.target = {numberOf(event, "target"), textOf(event, "target_title"), numberOf(event, "target_colour", 7),
                 textOf(event, "target_afs")};
  call.caller = {numberOf(event, "caller"), textOf(event, "caller_title"), numberOf(event, "caller_colour", 7)};
  call.startMs = unixMs;
  used.call = call;
  calls_.push_front(call);
  calls_.front().changed = true;
  if (calls_.size() > callsKept_) calls_.pop_back();
}

void WebPicture::changeCaller(const TrackerEvent& event) {
  Channel& used = channel(event);
  if (!used.call) return;
  Party caller{numberOf(event, "caller"), textOf(event, "caller_title"), numberOf(event, "caller_colour", 7)};
  used.call->caller = caller;
  for (Call& call : calls_) {
    if (call.id == used.call->id) {
      call.caller = caller;
      call.changed = true;
    }
  }
}

void WebPicture::endCall(const TrackerEvent& event) {
  Channel& used = channel(event);
  if (!used.call) return;
  std::int64_t seenMs = timeMs_ - used.call->startMs;
  std::int64_t durationMs = event.kind == EventKind::callEnd ? numberOf(event, "duration_ms", seenMs) : seenMs;
  for (Call& call : calls_) {
    if (call.id == used.call->id && !call.durationMs) {
      call.durationMs = durationMs;
      call.changed = true;
    }
  }
  used.call.reset();
}

// The recording's name says whose call it is: "<start>-<target>.<ext>", its
// start in Unix seconds. The recorder cuts where the channel table saw the
// call begin, so its start is the listed call's within a second or two.
void WebPicture::takeRecording(const TrackerEvent& event) {
  constexpr std::int64_t slackMs = 2000;
  const std::string path = textOf(event, "path");
  const std::string name = path.substr(path.rfind('/') + 1);
  std::int64_t startSeconds = 0;
  std::int64_t target = -1;
  if (std::sscanf(name.c_str(), "%" SCNd64 "-%" SCNd64, &startSeconds, &target) != 2) return;
  for (Call& call : calls_) {
    const std::int64_t apartMs = call.startMs - startSeconds * 1000;
    if (call.target.id == target && call.recording.empty() && apartMs > -slackMs && apartMs < slackMs + 1000) {
      call.recording = path;
      call.changed = true;
      return;
    }
  }
}

void WebPicture::takeDecoderState(const TrackerEvent& event) {
  const auto old = std::make_tuple(quality_, mask_, maskDecided_, maskName_, dataLost_);
  quality_ = numberOf(event, "quality");
  mask_ = numberOf(event, "mask");
  maskDecided_ = flagOf(event, "mask_decided");
  maskName_ = textOf(event, "mask_name");
  dataLost_ = numberOf(event, "data_lost");
  if (std::tie(quality_, mask_, maskDecided_, maskName_, dataLost_) != old) decoderChanged_ = true;
}

// Whatever an event does to a channel, it is sent again.
WebPicture::Channel& WebPicture::channel(const TrackerEvent& event) {
  Channel& changed = channels_[numberOf(event, "channel")];
  changed.changed = true;
  return changed;
}

std::string WebPicture::channelJson(std::int64_t number, const Channel& channel) const {
  JsonObject object = channel.call ? callObject(*channel.call) : JsonObject().number("channel", number);
  const char* state = channel.call ? "call" : channel.control ? "control" : "idle";
  return object.text("frequency", channel.frequency)
      .text("state", state)
      .flag("followed", followedChannel_ == number)
      .done();
}

std::string WebPicture::siteJson() const {
  return JsonObject().number("system", systemId_).text("description", description_).text("title", title_).done();
}

std::string WebPicture::decoderJson() const {
  return JsonObject()
      .number("quality", quality_)
      .number("mask", mask_)
      .flag("mask_decided", maskDecided_)
      .text("mask_name", maskName_)
      .number("data_lost", dataLost_)
      .done();
}

std::string WebPicture::json() const {
  std::string channels = jsonArray(channels_, [&](const auto& entry) { return channelJson(entry.first, entry.second); });
  std::string calls = jsonArray(calls_, [](const Call& call) { return listedCallJson(call); });
  return JsonObject()
      .text("time", isoTimeText(timeMs_))
      .number("time_ms", timeMs_)
      .number("calls_kept", static_cast<std::int64_t>(callsKept_))
      .raw("site", siteJson())
      .raw("decoder", decoderJson())
      .raw("channels", channels)
      .raw("calls", calls)
      .done();
}

std::string WebPicture::takeChanges() {
  const bool whole = newSite_;
  const bool site = std::exchange(siteChanged_, false);
  const bool decoder = std::exchange(decoderChanged_, false);
  newSite_ = false;
  std::string channels = "[";
  for (auto& [number, channel] : channels_) {
    if (!std::exchange(channel.changed, false) || whole) continue;
    if (channels.size() > 1) channels += ",";
    channels += channelJson(number, channel);
  }
  std::string calls = "[";
  for (Call& call : calls_) {
    if (!std::exchange(call.changed, false) || whole) continue;
    if (calls.size() > 1) calls += ",";
    calls += listedCallJson(call);
  }
  if (whole) return json();
  JsonObject object;
  object.flag("changes", true).text("time", isoTimeText(timeMs_)).number("time_ms", timeMs_);
  if (site) object.raw("site", siteJson());
  if (decoder) object.raw("decoder", decoderJson());
  return object.raw("channels", channels + "]").raw("calls", calls + "]").done();
}

}  // namespace zembrix
