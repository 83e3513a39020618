#include "events/web_picture.h"

#include <string_view>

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

}  // namespace

void WebPicture::apply(const StampedEvent& stamped) {
  const TrackerEvent& event = stamped.event;
  timeMs_ = stamped.unixMs;
  systemId_ = stamped.systemId;
  switch (event.kind) {
    case EventKind::siteConfirmed: startSite(event); break;
    case EventKind::channelKnown:
    case EventKind::channelLearned: channel(event).frequency = textOf(event, "frequency"); break;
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
    case EventKind::followedCall: {
      std::int64_t followed = numberOf(event, "channel");
      followedChannel_ = followed ? std::optional(followed) : std::nullopt;
      break;
    }
    default: break;
  }
}

// A new site's channels and calls are not the old one's.
void WebPicture::startSite(const TrackerEvent& event) {
  description_ = textOf(event, "description");
  title_ = textOf(event, "title");
  channels_.clear();
  calls_.clear();
  followedChannel_.reset();
}

void WebPicture::startCall(const TrackerEvent& event, std::int64_t unixMs) {
  Channel& used = channel(event);
  // A call whose end was never told ends where the next one starts.
  if (used.call) endCall(event);
  used.control = false;
  if (std::string frequency = textOf(event, "frequency"); !frequency.empty()) used.frequency = frequency;
  Call call;
  call.channel = numberOf(event, "channel");
  call.kind = textOf(event, "kind");
  call.digital = flagOf(event, "digital");
  call.emergency = flagOf(event, "emergency");
  call.patch = flagOf(event, "patch");
  call.target = {numberOf(event, "target"), textOf(event, "target_title"), numberOf(event, "target_colour", 7)};
  call.caller = {numberOf(event, "caller"), textOf(event, "caller_title"), numberOf(event, "caller_colour", 7)};
  call.startMs = unixMs;
  used.call = call;
  calls_.push_front(call);
  if (calls_.size() > callsKept_) calls_.pop_back();
}

void WebPicture::changeCaller(const TrackerEvent& event) {
  Channel& used = channel(event);
  if (!used.call) return;
  Party caller{numberOf(event, "caller"), textOf(event, "caller_title"), numberOf(event, "caller_colour", 7)};
  used.call->caller = caller;
  for (Call& call : calls_) {
    if (call.channel == used.call->channel && call.startMs == used.call->startMs) call.caller = caller;
  }
}

void WebPicture::endCall(const TrackerEvent& event) {
  Channel& used = channel(event);
  if (!used.call) return;
  std::int64_t seenMs = timeMs_ - used.call->startMs;
  std::int64_t durationMs = event.kind == EventKind::callEnd ? numberOf(event, "duration_ms", seenMs) : seenMs;
  for (Call& call : calls_) {
    if (call.channel == used.call->channel && call.startMs == used.call->startMs && !call.durationMs) {
      call.durationMs = durationMs;
    }
  }
  used.call.reset();
}

void WebPicture::takeDecoderState(const TrackerEvent& event) {
  quality_ = numberOf(event, "quality");
  mask_ = numberOf(event, "mask");
  maskDecided_ = flagOf(event, "mask_decided");
  maskName_ = textOf(event, "mask_name");
  dataLost_ = numberOf(event, "data_lost");
}

WebPicture::Channel& WebPicture::channel(const TrackerEvent& event) { return channels_[numberOf(event, "channel")]; }

std::string WebPicture::json() const {
  auto callFields = [](const Call& call) {
    JsonObject object;
    object.number("channel", call.channel)
        .text("kind", call.kind)
        .flag("digital", call.digital)
        .flag("emergency", call.emergency)
        .flag("patch", call.patch)
        .number("target", call.target.id)
        .text("target_title", call.target.title)
        .number("target_colour", call.target.colour)
        .number("caller", call.caller.id)
        .text("caller_title", call.caller.title)
        .number("caller_colour", call.caller.colour)
        .text("start", isoTimeText(call.startMs))
        .number("start_ms", call.startMs);
    return object;
  };
  std::string channels = jsonArray(channels_, [&](const auto& entry) {
    const auto& [number, channel] = entry;
    JsonObject object = channel.call ? callFields(*channel.call) : JsonObject().number("channel", number);
    const char* state = channel.call ? "call" : channel.control ? "control" : "idle";
    return object.text("frequency", channel.frequency)
        .text("state", state)
        .flag("followed", followedChannel_ == number)
        .done();
  });
  std::string calls = jsonArray(calls_, [&](const Call& call) {
    JsonObject object = callFields(call);
    if (call.durationMs) return object.number("duration_ms", *call.durationMs).done();
    return object.raw("duration_ms", "null").done();
  });
  std::string site = JsonObject()
                         .number("system", systemId_)
                         .text("description", description_)
                         .text("title", title_)
                         .done();
  std::string decoder = JsonObject()
                            .number("quality", quality_)
                            .number("mask", mask_)
                            .flag("mask_decided", maskDecided_)
                            .text("mask_name", maskName_)
                            .number("data_lost", dataLost_)
                            .done();
  return JsonObject()
      .text("time", isoTimeText(timeMs_))
      .number("time_ms", timeMs_)
      .raw("site", site)
      .raw("decoder", decoder)
      .raw("channels", channels)
      .raw("calls", calls)
      .done();
}

}  // namespace zembrix
