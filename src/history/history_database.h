// One system's call history in SQLite (<system>Calls.sqlite beside its ID
// files): in WAL mode, so a reader never waits for the writer and a process
// killed at any moment leaves a database that opens whole. Every statement is
// prepared once with its values bound, never made from what it stores.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/history_records.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zembrix {

struct HistoryResult {
  enum class State : std::uint8_t { ok, full, failed };
  State state = State::ok;
  std::string why;  // names the file and the reason, when not ok
  bool ok() const { return state == State::ok; }
};

// Which calls a query takes: those started at sinceMs or later, of one group,
// one radio (calling or called) or one channel, only emergencies; the newest
// first, at most limit of them.
struct CallFilter {
  static constexpr std::size_t maxLimit = 1000;
  std::int64_t sinceMs = 0;
  std::optional<std::uint32_t> group;
  std::optional<std::uint32_t> radio;
  std::optional<std::uint32_t> channel;
  bool emergencyOnly = false;
  std::size_t limit = 200;
};

struct CallRow {
  std::int64_t startMs = 0;
  std::int64_t lengthMs = 0;
  std::uint16_t channel = 0;
  std::string kind;
  std::uint32_t target = 0;
  std::string targetTitle;  // "" when the history knows no title
  struct Caller {
    std::uint32_t radio = 0;
    std::string title;
  };
  std::vector<Caller> callers;
  bool digital = false;
  bool emergency = false;
  bool patch = false;
  std::string reason;
  std::optional<std::string> recording;
};

struct HourCount {
  std::int64_t hourStartMs = 0;
  std::int64_t calls = 0;
};

class HistoryDatabase;

struct HistoryOpened {
  std::unique_ptr<HistoryDatabase> database;
  HistoryResult result;
};

// "<folder>/<system as four lower-case hex digits>Calls.sqlite"; the working directory for "".
std::string historyFileName(const std::string& folder, std::uint16_t systemId);

class HistoryDatabase {
 public:
  // Made with its tables when it is not there yet; readOnly never makes or changes it.
  static HistoryOpened open(const std::string& fileName, bool readOnly = false);
  ~HistoryDatabase();
  HistoryDatabase(const HistoryDatabase&) = delete;
  HistoryDatabase& operator=(const HistoryDatabase&) = delete;

  // Records written between begin and commit land together or not at all.
  HistoryResult begin();
  HistoryResult commit();
  HistoryResult write(const HistoryRecord& record);

  std::vector<CallRow> calls(const CallFilter& filter);
  // Calls a filter takes per hour since its sinceMs, the hours without any left out.
  std::vector<HourCount> hourlyCounts(const CallFilter& filter);
  // Every call since sinceMs, oldest first, for an export.
  HistoryResult eachCall(std::int64_t sinceMs, const std::function<void(const CallRow&)>& take);
  // The title the history keeps for an ID, "" when none.
  std::string titleOf(TitleKind kind, std::uint32_t id);
  // "ok", or what PRAGMA integrity_check found.
  std::string integrityCheck();
  const std::string& fileName() const { return fileName_; }

 private:
  class Statement;
  HistoryDatabase(sqlite3* handle, std::string fileName);
  HistoryResult failure(int code, const char* doing) const;
  HistoryResult execute(const char* sql, const char* doing);
  Statement& prepared(const char* sql);
  HistoryResult writeCall(const HistoryCall& call);
  HistoryResult writeAffiliation(const HistoryAffiliation& affiliation);
  HistoryResult writePatchChange(const HistoryPatchChange& change);
  HistoryResult writeRecording(const HistoryRecording& recording);
  HistoryResult writeTitle(const HistoryTitle& title);
  Statement& callQuery(const CallFilter& filter, bool hourly);
  void bindFilter(Statement& statement, const CallFilter& filter);
  CallRow rowOf(Statement& statement);

  sqlite3* handle_;
  std::string fileName_;
  std::vector<std::pair<const char*, std::unique_ptr<Statement>>> statements_;
  std::vector<std::pair<std::string, std::unique_ptr<Statement>>> queries_;
};

}  // namespace zembrix
