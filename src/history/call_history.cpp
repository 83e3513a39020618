#include "history/call_history.h"

#include <algorithm>

namespace zembrix {
namespace {

std::int64_t integerOf(const TrackerEvent& event, const char* name, std::int64_t otherwise = 0) {
  const EventValue* value = eventField(event, name);
  const auto* number = value ? std::get_if<std::int64_t>(value) : nullptr;
  return number ? *number : otherwise;
}

// Radios of an extended-addressing site have 20-bit IDs.
std::uint32_t idOf(const TrackerEvent& event, const char* name) {
  return static_cast<std::uint32_t>(integerOf(event, name));
}

// Groups, patches and channels keep 16 bits.
std::uint16_t shortIdOf(const TrackerEvent& event, const char* name) {
  return static_cast<std::uint16_t>(integerOf(event, name));
}

bool flagOf(const TrackerEvent& event, const char* name) {
  const EventValue* value = eventField(event, name);
  const auto* flag = value ? std::get_if<bool>(value) : nullptr;
  return flag && *flag;
}

std::string textOf(const TrackerEvent& event, const char* name) {
  const EventValue* value = eventField(event, name);
  const auto* text = value ? std::get_if<std::string>(value) : nullptr;
  return text ? *text : std::string();
}

bool individual(const std::string& kind) { return kind == "individual" || kind == "interconnect"; }

const char* patchChangeOf(EventKind kind) {
  switch (kind) {
    case EventKind::patchCreated: return "created";
    case EventKind::patchGroupAdded: return "group_added";
    case EventKind::patchMoved: return "moved";
    default: return "expired";
  }
}

}  // namespace

void HistoryPlace::set(std::string fileName, std::int64_t nowMs) {
  std::lock_guard lock(mutex_);
  fileName_ = std::move(fileName);
  setNow(nowMs);
}

std::string HistoryPlace::fileName() const {
  std::lock_guard lock(mutex_);
  return fileName_;
}

CallHistory::CallHistory(std::string folder, std::size_t capacity, WhenFull whenFull)
    : folder_(std::move(folder)), capacity_(std::max<std::size_t>(1, capacity)), whenFull_(whenFull) {
  thread_ = std::thread([this] { drain(); });
}

CallHistory::~CallHistory() { finish(); }

std::string CallHistory::dropNotice(std::uint64_t dropped) const {
  return "TRACKHISTORY dropped " + std::to_string(dropped) + " records: the disk is too slow";
}

void CallHistory::deliver(const StampedEvent& stamped) {
  if (stopped()) return;
  const TrackerEvent& event = stamped.event;
  place_->setNow(stamped.unixMs);
  if (stamped.systemId != systemId_) {
    systemId_ = stamped.systemId;
    openCalls_.clear();
    titlesSent_.clear();
    place_->set(systemId_ ? historyFileName(folder_, systemId_) : std::string(), stamped.unixMs);
  }
  // Nothing is told of the start-up placeholder; 0 is no site yet.
  if (systemId_ == 0) return;
  switch (event.kind) {
    case EventKind::callStart: startCall(stamped); break;
    case EventKind::callerChange: addCaller(stamped); break;
    case EventKind::callEnd: endCall(stamped); break;
    case EventKind::affiliation:
      queueTitle(systemId_, TitleKind::radio, event, "radio", "radio_title");
      queueTitle(systemId_, TitleKind::group, event, "group", "group_title");
      queue(systemId_, HistoryAffiliation{stamped.unixMs, idOf(event, "radio"), shortIdOf(event, "group")});
      break;
    case EventKind::patchCreated:
    case EventKind::patchGroupAdded:
    case EventKind::patchMoved:
    case EventKind::patchExpired:
      queueTitle(systemId_, TitleKind::patch, event, "patch", "patch_title");
      queueTitle(systemId_, TitleKind::group, event, "group", "group_title");
      queue(systemId_, HistoryPatchChange{stamped.unixMs, patchChangeOf(event.kind), shortIdOf(event, "patch"),
                                          shortIdOf(event, "group"), shortIdOf(event, "from_patch")});
      break;
    case EventKind::callRecorded: {
      HistoryRecording recording{stamped.unixMs, textOf(event, "path"), idOf(event, "target"), {}, {}};
      if (eventField(event, "channel")) recording.channel = shortIdOf(event, "channel");
      if (eventField(event, "start_time")) recording.startMs = integerOf(event, "start_time") * 1000;
      if (!recording.path.empty()) queue(systemId_, std::move(recording));
      break;
    }
    default: break;
  }
}

void CallHistory::startCall(const StampedEvent& stamped) {
  const TrackerEvent& event = stamped.event;
  HistoryCall call;
  call.startMs = stamped.unixMs;
  call.channel = shortIdOf(event, "channel");
  call.kind = textOf(event, "kind");
  call.target = idOf(event, "target");
  call.digital = flagOf(event, "digital");
  call.emergency = flagOf(event, "emergency");
  call.patch = flagOf(event, "patch");
  if (std::uint32_t caller = idOf(event, "caller")) call.callers.push_back({caller, stamped.unixMs});
  TitleKind targetKind = individual(call.kind) ? TitleKind::radio : call.patch ? TitleKind::patch : TitleKind::group;
  queueTitle(systemId_, targetKind, event, "target", "target_title");
  queueTitle(systemId_, TitleKind::radio, event, "caller", "caller_title");
  openCalls_[call.channel] = OpenCall{std::move(call)};
}

void CallHistory::addCaller(const StampedEvent& stamped) {
  auto open = openCalls_.find(shortIdOf(stamped.event, "channel"));
  std::uint16_t caller = idOf(stamped.event, "caller");
  if (open == openCalls_.end() || caller == 0) return;
  queueTitle(systemId_, TitleKind::radio, stamped.event, "caller", "caller_title");
  std::vector<HistoryCaller>& callers = open->second.call.callers;
  bool known = std::any_of(callers.begin(), callers.end(), [caller](const HistoryCaller& c) { return c.radio == caller; });
  if (!known) callers.push_back({caller, stamped.unixMs});
}

void CallHistory::endCall(const StampedEvent& stamped) {
  const TrackerEvent& event = stamped.event;
  const std::int64_t lengthMs = std::max<std::int64_t>(0, integerOf(event, "duration_ms"));
  auto open = openCalls_.find(shortIdOf(event, "channel"));
  HistoryCall call;
  if (open != openCalls_.end() && open->second.call.target == idOf(event, "target")) {
    call = std::move(open->second.call);
  } else {
    // Its start was before the history was: what the end tells is kept.
    call.startMs = stamped.unixMs - lengthMs;
    call.channel = shortIdOf(event, "channel");
    call.target = idOf(event, "target");
  }
  if (open != openCalls_.end()) openCalls_.erase(open);
  call.lengthMs = lengthMs;
  call.reason = textOf(event, "reason");
  queue(systemId_, std::move(call));
}

// A title goes to the database only when it differs from the one it has.
void CallHistory::queueTitle(std::uint16_t systemId, TitleKind kind, const TrackerEvent& event, const char* idName,
                             const char* titleName) {
  std::uint16_t id = idOf(event, idName);
  std::string title = textOf(event, titleName);
  if (id == 0 || title.empty() || title == "?") return;
  std::string& sent = titlesSent_[{kind, id}];
  if (sent == title) return;
  sent = title;
  queue(systemId, HistoryTitle{kind, id, std::move(title)});
}

void CallHistory::queue(std::uint16_t systemId, HistoryRecord record) {
  std::unique_lock lock(mutex_);
  if (stopping_) return;
  if (whenFull_ == WhenFull::wait) room_.wait(lock, [this] { return queued_.size() < capacity_ || stopped(); });
  if (stopped()) return;
  if (queued_.size() >= capacity_) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  queued_.push_back({systemId, std::move(record)});
  ready_.notify_one();
}

void CallHistory::finish() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && !thread_.joinable()) return;
    stopping_ = true;
  }
  ready_.notify_one();
  if (thread_.joinable()) thread_.join();
  database_.reset();
}

void CallHistory::drain() {
  std::vector<Queued> taken;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
      if (queued_.empty()) return;
      taken.swap(queued_);
    }
    room_.notify_all();
    if (!stopped()) writeAll(taken);
    taken.clear();
  }
}

// Each system's run of records in one transaction: one commit for what came together.
bool CallHistory::writeAll(std::vector<Queued>& records) {
  for (std::size_t first = 0; first < records.size();) {
    const std::uint16_t systemId = records[first].systemId;
    if (!openFor(systemId)) return false;
    HistoryResult result = database_->begin();
    std::size_t next = first;
    for (; next < records.size() && records[next].systemId == systemId && result.ok(); ++next) {
      result = database_->write(records[next].record);
    }
    if (result.ok()) result = database_->commit();
    if (!result.ok()) {
      stop(result);
      return false;
    }
    first = next;
  }
  return true;
}

bool CallHistory::openFor(std::uint16_t systemId) {
  if (database_ && databaseSystem_ == systemId) return true;
  database_.reset();
  HistoryOpened opened = HistoryDatabase::open(historyFileName(folder_, systemId));
  if (!opened.database) {
    stop(opened.result);
    return false;
  }
  database_ = std::move(opened.database);
  databaseSystem_ = systemId;
  return true;
}

void CallHistory::stop(const HistoryResult& why) {
  database_.reset();
  {
    // Under the lock, so a caller waiting for room sees it.
    std::lock_guard lock(mutex_);
    stopped_.store(true, std::memory_order_relaxed);
  }
  room_.notify_all();
  const char* reason = why.state == HistoryResult::State::full ? "the disk is full" : "it cannot be written";
  notices_.post(std::string("TRACKHISTORY stopped: ") + reason + " (" + why.why + ")");
}

}  // namespace zembrix
