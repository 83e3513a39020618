// The call history as an event output: the events are turned into records on
// the caller's thread (a call is kept from its start to its end), and a
// thread of its own writes them to the system's database through a bounded
// queue, so decoding never waits for the disk. What does not fit is dropped
// and counted; a full disk or a database that cannot be written stops the
// history with one notice, and nothing else.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "events/event_outputs.h"
#include "history/history_database.h"
#include "platform/net/line_output.h"

namespace zembrix {

inline constexpr const char* historyDroppedField = "history_dropped";

// Which database the current system's history is in, for readers on other threads.
class HistoryPlace {
 public:
  void set(std::string fileName, std::int64_t nowMs);
  std::string fileName() const;
  // The program's time of the latest event, in ms since 1970 (0 before any).
  std::int64_t nowMs() const { return nowMs_.load(std::memory_order_relaxed); }
  void setNow(std::int64_t nowMs) { nowMs_.store(nowMs, std::memory_order_relaxed); }

 private:
  mutable std::mutex mutex_;
  std::string fileName_;
  std::atomic<std::int64_t> nowMs_{0};
};

class CallHistory : public EventOutput {
 public:
  static constexpr std::size_t defaultCapacity = 4096;
  // A live tracker drops; a recording decoded faster than it was made waits.
  enum class WhenFull : std::uint8_t { drop, wait };

  // folder: where the systems' ID files are ("" the working directory).
  explicit CallHistory(std::string folder, std::size_t capacity = defaultCapacity, WhenFull whenFull = WhenFull::drop);
  ~CallHistory() override;
  CallHistory(const CallHistory&) = delete;
  CallHistory& operator=(const CallHistory&) = delete;

  void deliver(const StampedEvent& event) override;
  std::uint64_t dropped() const override { return dropped_.load(std::memory_order_relaxed); }
  const char* droppedField() const override { return historyDroppedField; }
  std::string dropNotice(std::uint64_t dropped) const override;
  std::vector<std::string> takeNotices() override { return notices_.take(); }
  void finish() override;

  // Whether a full disk or a failed write has stopped it.
  bool stopped() const { return stopped_.load(std::memory_order_relaxed); }
  std::shared_ptr<HistoryPlace> place() const { return place_; }

 private:
  struct OpenCall {
    HistoryCall call;
  };
  struct Queued {
    std::uint16_t systemId;
    HistoryRecord record;
  };

  void queue(std::uint16_t systemId, HistoryRecord record);
  void queueTitle(std::uint16_t systemId, TitleKind kind, const TrackerEvent& event, const char* idName,
                  const char* titleName);
  void startCall(const StampedEvent& stamped);
  void addCaller(const StampedEvent& stamped);
  void endCall(const StampedEvent& stamped);
  void drain();
  bool writeAll(std::vector<Queued>& records);
  bool openFor(std::uint16_t systemId);
  void stop(const HistoryResult& why);

  const std::string folder_;
  const std::size_t capacity_;
  const WhenFull whenFull_;
  std::shared_ptr<HistoryPlace> place_ = std::make_shared<HistoryPlace>();
  OutputNotices notices_;
  std::atomic<std::uint64_t> dropped_{0};
  std::atomic<bool> stopped_{false};

  // The caller's thread only.
  std::uint16_t systemId_ = 0;
  std::map<std::uint16_t, OpenCall> openCalls_;
  std::map<std::pair<TitleKind, std::uint32_t>, std::string> titlesSent_;

  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::vector<Queued> queued_;
  bool stopping_ = false;

  // The writer's thread only.
  std::unique_ptr<HistoryDatabase> database_;
  std::uint16_t databaseSystem_ = 0;

  std::thread thread_;  // last: it starts once everything above is made
};

}  // namespace zembrix
