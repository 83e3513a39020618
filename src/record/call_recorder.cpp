#include "record/call_recorder.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace zembrix {
namespace {

std::int64_t intField(const TrackerEvent& event, const char* name) {
  const EventValue* value = eventField(event, name);
  const auto* number = value ? std::get_if<std::int64_t>(value) : nullptr;
  return number ? *number : 0;
}

bool boolField(const TrackerEvent& event, const char* name) {
  const EventValue* value = eventField(event, name);
  const auto* flag = value ? std::get_if<bool>(value) : nullptr;
  return flag && *flag;
}

std::string textField(const TrackerEvent& event, const char* name) {
  const EventValue* value = eventField(event, name);
  const auto* text = value ? std::get_if<std::string>(value) : nullptr;
  return text ? *text : std::string();
}

TargetKind targetKindOf(const TrackerEvent& event) {
  const std::string kind = textField(event, "kind");
  if (kind == "individual" || kind == "interconnect") return 'I';
  return boolField(event, "patch") ? 'P' : 'G';
}

std::string systemName(std::uint16_t systemId) {
  char name[8];
  std::snprintf(name, sizeof name, "%04x", systemId);
  return name;
}

}  // namespace

std::int64_t frequencyHzOf(const std::string& text) {
  if (text.starts_with("0x")) return 0;
  char* end = nullptr;
  double megahertz = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || megahertz <= 0) return 0;
  return std::llround(megahertz * 1e6);
}

// Readers of the events (the web view among them) get paths inside the
// recording folder, never where on this machine the folder is.
std::string underFolder(const std::string& path, const std::string& folder) {
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  return path.starts_with(prefix) ? path.substr(prefix.size()) : path;
}

TrackerEvent callRecordedEvent(const RecordedCall& call, const std::string& folder) {
  return {EventKind::callRecorded,
          {{"path", underFolder(call.audioPath, folder)},
           {"metadata_path", underFolder(call.metadataPath, folder)},
           {"start_time", call.startTime},
           {"target", std::int64_t{call.target}},
           {"individual", call.individual},
           {"duration_ms", std::llround(call.lengthSeconds * 1000)}}};
}

CallRecorder::CallRecorder(CallRecorderOptions options, TargetLookup lookup)
    : options_(std::move(options)),
      lookup_(std::move(lookup)),
      choice_(options_.allow, options_.deny),
      notices_(std::make_shared<OutputNotices>()),
      writer_(options_.files, notices_) {}

CallRecorder::~CallRecorder() { finish(); }

void CallRecorder::audio(std::uint16_t channel, std::span<const std::int16_t> samples) {
  feed(channel, samples, false);
}

void CallRecorder::followedAudio(std::span<const std::int16_t> samples) {
  std::lock_guard lock(mutex_);
  if (followedChannel_ == 0) return;
  Recording* recording = recordingFor(followedChannel_, true);
  if (recording && writer_.samples(recording->id, samples)) recording->samples += samples.size();
}

void CallRecorder::feed(std::uint16_t channel, std::span<const std::int16_t> samples, bool followedFeed) {
  std::lock_guard lock(mutex_);
  Recording* recording = recordingFor(channel, followedFeed);
  if (recording && writer_.samples(recording->id, samples)) recording->samples += samples.size();
}

// The channel's recording, opened with its first audio; a recording takes
// audio only from the feed that opened it, so two feeds never mix.
CallRecorder::Recording* CallRecorder::recordingFor(std::uint16_t channel, bool followedFeed) {
  if (auto open = recordings_.find(channel); open != recordings_.end()) {
    return open->second.followedFeed == followedFeed ? &open->second : nullptr;
  }
  auto call = calls_.find(channel);
  if (call == calls_.end() || !call->second.wanted) return nullptr;
  Recording& recording = recordings_[channel];
  recording.id = nextId_++;
  recording.call = call->second;
  recording.followedFeed = followedFeed;
  recording.startMs = followedFeed ? std::max(call->second.startMs, followedSinceMs_) : call->second.startMs;
  for (const Caller& caller : call->second.callers) addSource(recording, caller);
  writer_.open(recording.id, metadataOf(recording, recording.startMs));
  return &recording;
}

void CallRecorder::onRecorded(Finished callback) { finished_.push_back(std::move(callback)); }

void CallRecorder::publishTo(EventSink* events) { events_ = events; }

void CallRecorder::deliver(const StampedEvent& stamped) {
  std::lock_guard lock(mutex_);
  lastEventMs_ = stamped.unixMs;
  closeJoinableBefore(stamped.unixMs);
  const TrackerEvent& event = stamped.event;
  auto channel = static_cast<std::uint16_t>(intField(event, "channel"));
  switch (event.kind) {
    case EventKind::callStart: return callStarted(stamped);
    case EventKind::callerChange: return callerChanged(stamped);
    case EventKind::callEnd: return callEnded(channel, stamped.unixMs);
    case EventKind::followedCall: return followedMoved(channel, stamped.unixMs);
    default: return;
  }
}

void CallRecorder::callStarted(const StampedEvent& stamped) {
  const TrackerEvent& event = stamped.event;
  auto channel = static_cast<std::uint16_t>(intField(event, "channel"));
  callEnded(channel, stamped.unixMs);
  Call call;
  call.kind = targetKindOf(event);
  call.target = static_cast<std::uint32_t>(intField(event, "target"));
  call.title = textField(event, "target_title");
  call.emergency = boolField(event, "emergency");
  call.frequencyHz = frequencyHzOf(textField(event, "frequency"));
  call.system = systemName(stamped.systemId);
  call.startMs = stamped.unixMs;
  if (auto caller = static_cast<std::uint32_t>(intField(event, "caller")); caller != 0) {
    call.callers.push_back({caller, textField(event, "caller_title")});
  }
  RecordTarget known = lookup_ ? lookup_(call.kind, call.target) : RecordTarget{};
  call.wanted = choice_.records(call.kind, call.target, known.flagged);
  call.patchedGroups = std::move(known.patchedGroups);
  if (!call.wanted) {
    calls_[channel] = std::move(call);
    return;
  }
  // The next transmission of a call being joined goes on in its file.
  for (auto it = joinable_.begin(); it != joinable_.end(); ++it) {
    if (it->call.kind != call.kind || it->call.target != call.target) continue;
    Recording joined = std::move(*it);
    joinable_.erase(it);
    joined.call.emergency = joined.call.emergency || call.emergency;
    for (const Caller& caller : call.callers) addSource(joined, caller);
    recordings_[channel] = std::move(joined);
    break;
  }
  calls_[channel] = std::move(call);
}

void CallRecorder::callerChanged(const StampedEvent& stamped) {
  const TrackerEvent& event = stamped.event;
  auto channel = static_cast<std::uint16_t>(intField(event, "channel"));
  auto call = calls_.find(channel);
  if (call == calls_.end()) return;
  Caller caller{static_cast<std::uint32_t>(intField(event, "caller")), textField(event, "caller_title")};
  if (caller.id == 0) return;
  call->second.callers.push_back(caller);
  if (auto open = recordings_.find(channel); open != recordings_.end()) addSource(open->second, caller);
}

void CallRecorder::callEnded(std::uint16_t channel, std::int64_t nowMs) {
  calls_.erase(channel);
  auto open = recordings_.find(channel);
  if (open == recordings_.end()) return;
  Recording recording = std::move(open->second);
  recordings_.erase(open);
  if (options_.joinMs > 0) {
    recording.endedMs = nowMs;
    joinable_.push_back(std::move(recording));
    return;
  }
  close(recording, nowMs);
}

// The receiver left the call it was on: that call's recording from its audio ends here.
void CallRecorder::followedMoved(std::uint16_t channel, std::int64_t nowMs) {
  if (channel == followedChannel_) return;
  if (auto open = recordings_.find(followedChannel_); open != recordings_.end() && open->second.followedFeed) {
    close(open->second, nowMs);
    recordings_.erase(open);
  }
  followedChannel_ = channel;
  followedSinceMs_ = nowMs;
}

void CallRecorder::closeJoinableBefore(std::int64_t nowMs) {
  std::erase_if(joinable_, [&](Recording& recording) {
    if (nowMs - recording.endedMs <= options_.joinMs) return false;
    close(recording, recording.endedMs);
    return true;
  });
}

void CallRecorder::addSource(Recording& recording, const Caller& caller) {
  if (!recording.sources.empty() && recording.sources.back().id == caller.id) return;
  RecordedCall::Source source;
  source.id = caller.id;
  source.position = static_cast<double>(recording.samples) / voiceFeedRateHz;
  source.emergency = recording.call.emergency;
  source.tag = caller.title;
  recording.sources.push_back(std::move(source));
}

void CallRecorder::close(Recording& recording, std::int64_t endMs) {
  writer_.close(recording.id, metadataOf(recording, endMs));
}

RecordedCall CallRecorder::metadataOf(const Recording& recording, std::int64_t endMs) const {
  const Call& call = recording.call;
  RecordedCall metadata;
  metadata.system = call.system;
  metadata.startTime = recording.startMs / 1000;
  metadata.stopTime = endMs / 1000;
  metadata.frequencyHz = call.frequencyHz;
  metadata.target = call.target;
  metadata.individual = call.kind == 'I';
  metadata.targetTitle = call.title;
  metadata.targetTag = call.title;
  metadata.emergency = call.emergency;
  metadata.sources = recording.sources;
  metadata.patchedTargets = call.patchedGroups;
  return metadata;
}

void CallRecorder::closeAll() {
  {
    std::lock_guard lock(mutex_);
    for (auto& [channel, recording] : recordings_) close(recording, lastEventMs_);
    recordings_.clear();
    for (Recording& recording : joinable_) close(recording, recording.endedMs);
    joinable_.clear();
  }
  writer_.waitUntilWritten();
  handOnFinished();
}

void CallRecorder::waitUntilWritten() { writer_.waitUntilWritten(); }

void CallRecorder::handOnFinished() {
  for (const RecordedCall& call : writer_.takeFinished()) {
    for (const Finished& callback : finished_) callback(call);
    if (events_) events_->publish(callRecordedEvent(call, options_.files.folder));
  }
}

std::string CallRecorder::dropNotice(std::uint64_t dropped) const {
  return "TRACKRECORD dropped " + std::to_string(dropped) + " blocks of audio: the disk is too slow";
}

std::vector<std::string> CallRecorder::takeNotices() {
  handOnFinished();
  return notices_->take();
}

// The event outputs are going: what is still open is written, and the
// callbacks get it; the events are told no more.
void CallRecorder::finish() {
  events_ = nullptr;
  closeAll();
  writer_.finish();
}

}  // namespace zembrix
