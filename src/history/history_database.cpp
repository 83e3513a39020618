#include "history/history_database.h"

#include <sqlite3.h>

#include <charconv>
#include <cstdio>
#include <string_view>

namespace zembrix {
namespace {

constexpr const char* schema = R"sql(
CREATE TABLE IF NOT EXISTS calls(
  id INTEGER PRIMARY KEY, start_ms INTEGER NOT NULL, length_ms INTEGER NOT NULL, channel INTEGER NOT NULL,
  kind TEXT NOT NULL, target INTEGER NOT NULL, callers TEXT NOT NULL, digital INTEGER NOT NULL,
  emergency INTEGER NOT NULL, patch INTEGER NOT NULL, reason TEXT NOT NULL, recording TEXT);
CREATE TABLE IF NOT EXISTS callers(call_id INTEGER NOT NULL, radio INTEGER NOT NULL, at_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS affiliations(time_ms INTEGER NOT NULL, radio INTEGER NOT NULL, grp INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS patch_changes(time_ms INTEGER NOT NULL, change TEXT NOT NULL, patch INTEGER NOT NULL,
  grp INTEGER NOT NULL, from_patch INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS titles(kind TEXT NOT NULL, id INTEGER NOT NULL, title TEXT NOT NULL,
  PRIMARY KEY(kind, id)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS calls_by_start ON calls(start_ms);
CREATE INDEX IF NOT EXISTS calls_by_target ON calls(target, start_ms);
CREATE INDEX IF NOT EXISTS calls_by_channel ON calls(channel, start_ms);
CREATE INDEX IF NOT EXISTS emergency_calls ON calls(start_ms) WHERE emergency;
CREATE INDEX IF NOT EXISTS callers_by_radio ON callers(radio, call_id);
CREATE INDEX IF NOT EXISTS affiliations_by_time ON affiliations(time_ms);
CREATE INDEX IF NOT EXISTS patch_changes_by_time ON patch_changes(time_ms);
PRAGMA user_version = 1;
)sql";

// A killed process loses nothing committed in WAL mode with NORMAL syncing;
// only a power cut may lose the last commits, never the database.
constexpr const char* writerSettings = "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;";
// Someone's sqlite3 shell in a write may hold the writer up this long before the history stops.
constexpr int busyTimeoutMs = 10000;

constexpr const char* insertCallSql =
    "INSERT INTO calls(start_ms, length_ms, channel, kind, target, callers, digital, emergency, patch, reason) "
    "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr const char* insertCallerSql = "INSERT INTO callers(call_id, radio, at_ms) VALUES(?, ?, ?)";
constexpr const char* insertAffiliationSql = "INSERT INTO affiliations(time_ms, radio, grp) VALUES(?, ?, ?)";
constexpr const char* insertPatchChangeSql =
    "INSERT INTO patch_changes(time_ms, change, patch, grp, from_patch) VALUES(?, ?, ?, ?, ?)";
// The recording goes on the call of its target (and channel) that started
// nearest the start it names, else on the latest, within a day.
constexpr const char* setRecordingSql =
    "UPDATE calls SET recording = ?1 WHERE id = (SELECT id FROM calls WHERE target = ?2 AND recording IS NULL "
    "AND (?3 IS NULL OR channel = ?3) AND start_ms >= ?4 - 86400000 AND start_ms <= ?4 "
    "ORDER BY CASE WHEN ?5 IS NULL THEN -start_ms ELSE abs(start_ms - ?5) END LIMIT 1)";
constexpr const char* upsertTitleSql =
    "INSERT INTO titles(kind, id, title) VALUES(?, ?, ?) "
    "ON CONFLICT(kind, id) DO UPDATE SET title = excluded.title WHERE title <> excluded.title";
constexpr const char* titleSql = "SELECT title FROM titles WHERE kind = ? AND id = ?";

constexpr const char* callColumns =
    "SELECT start_ms, length_ms, channel, kind, target, callers, digital, emergency, patch, reason, recording, "
    "(SELECT title FROM titles t WHERE t.id = c.target AND t.kind = CASE WHEN c.kind IN ('individual', "
    "'interconnect') THEN 'radio' WHEN c.patch THEN 'patch' ELSE 'group' END) FROM calls c WHERE start_ms >= :since";

const char* titleKindName(TitleKind kind) {
  switch (kind) {
    case TitleKind::group: return "group";
    case TitleKind::radio: return "radio";
    case TitleKind::patch: return "patch";
  }
  return "group";
}

std::string callersText(const std::vector<HistoryCaller>& callers) {
  std::string text;
  for (const HistoryCaller& caller : callers) {
    if (!text.empty()) text += ' ';
    text += std::to_string(caller.radio);
  }
  return text;
}

std::vector<std::uint32_t> callersOf(std::string_view text) {
  std::vector<std::uint32_t> radios;
  while (!text.empty()) {
    std::uint32_t radio = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), radio);
    if (error != std::errc()) break;
    radios.push_back(radio);
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    if (!text.empty()) text.remove_prefix(1);
  }
  return radios;
}

}  // namespace

class HistoryDatabase::Statement {
 public:
  Statement(sqlite3* handle, const char* sql) {
    if (sqlite3_prepare_v3(handle, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement_, nullptr) != SQLITE_OK) {
      statement_ = nullptr;
    }
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool valid() const { return statement_ != nullptr; }
  Statement& bind(int index, std::int64_t value) {
    sqlite3_bind_int64(statement_, index, value);
    return *this;
  }
  Statement& bind(int index, std::string_view text) {
    sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& bindNull(int index) {
    sqlite3_bind_null(statement_, index);
    return *this;
  }
  // Named parameters the statement may not have: those it lacks are left alone.
  Statement& bindNamed(const char* name, std::int64_t value) {
    if (int index = sqlite3_bind_parameter_index(statement_, name)) bind(index, value);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or the error.
  int step() { return statement_ ? sqlite3_step(statement_) : SQLITE_MISUSE; }
  // The statement may run again; a failed step's code comes back from here too.
  int reset() {
    if (!statement_) return SQLITE_MISUSE;
    int code = sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
    return code;
  }
  // Runs to its end: SQLITE_DONE, or the error.
  int run() {
    int code = step();
    while (code == SQLITE_ROW) code = step();
    int resetCode = reset();
    return code == SQLITE_DONE ? SQLITE_DONE : resetCode != SQLITE_OK ? resetCode : code;
  }
  std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
  std::string text(int column) const {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return bytes ? std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))) : "";
  }
  bool isNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

std::string historyFileName(const std::string& folder, std::uint16_t systemId) {
  char name[32];
  std::snprintf(name, sizeof name, "%.4hxCalls.sqlite", systemId);
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

HistoryOpened HistoryDatabase::open(const std::string& fileName, bool readOnly) {
  sqlite3* handle = nullptr;
  int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  int code = sqlite3_open_v2(fileName.c_str(), &handle, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  std::unique_ptr<HistoryDatabase> database(new HistoryDatabase(handle, fileName));
  if (code != SQLITE_OK) return {nullptr, database->failure(code, "cannot open it")};
  sqlite3_busy_timeout(handle, busyTimeoutMs);
  if (!readOnly) {
    if (HistoryResult set = database->execute(writerSettings, "cannot set it up"); !set.ok()) return {nullptr, set};
    if (HistoryResult made = database->execute(schema, "cannot make its tables"); !made.ok()) return {nullptr, made};
  }
  return {std::move(database), {}};
}

HistoryDatabase::HistoryDatabase(sqlite3* handle, std::string fileName)
    : handle_(handle), fileName_(std::move(fileName)) {}

HistoryDatabase::~HistoryDatabase() {
  statements_.clear();
  queries_.clear();
  sqlite3_close_v2(handle_);
}

HistoryResult HistoryDatabase::failure(int code, const char* doing) const {
  HistoryResult result;
  int primary = code & 0xFF;
  result.state = primary == SQLITE_FULL ? HistoryResult::State::full : HistoryResult::State::failed;
  const char* message = handle_ && sqlite3_errcode(handle_) == code ? sqlite3_errmsg(handle_) : sqlite3_errstr(code);
  result.why = fileName_ + ": " + doing + ": " + message;
  return result;
}

HistoryResult HistoryDatabase::execute(const char* sql, const char* doing) {
  int code = sqlite3_exec(handle_, sql, nullptr, nullptr, nullptr);
  return code == SQLITE_OK ? HistoryResult{} : failure(code, doing);
}

HistoryDatabase::Statement& HistoryDatabase::prepared(const char* sql) {
  for (auto& [text, statement] : statements_) {
    if (text == sql) return *statement;
  }
  statements_.emplace_back(sql, std::make_unique<Statement>(handle_, sql));
  return *statements_.back().second;
}

HistoryResult HistoryDatabase::begin() { return execute("BEGIN", "cannot begin writing"); }

HistoryResult HistoryDatabase::commit() {
  HistoryResult result = execute("COMMIT", "cannot write");
  if (!result.ok()) sqlite3_exec(handle_, "ROLLBACK", nullptr, nullptr, nullptr);
  return result;
}

HistoryResult HistoryDatabase::write(const HistoryRecord& record) {
  struct Writer {
    HistoryDatabase& database;
    HistoryResult operator()(const HistoryCall& call) { return database.writeCall(call); }
    HistoryResult operator()(const HistoryAffiliation& affiliation) { return database.writeAffiliation(affiliation); }
    HistoryResult operator()(const HistoryPatchChange& change) { return database.writePatchChange(change); }
    HistoryResult operator()(const HistoryRecording& recording) { return database.writeRecording(recording); }
    HistoryResult operator()(const HistoryTitle& title) { return database.writeTitle(title); }
  };
  return std::visit(Writer{*this}, record);
}

HistoryResult HistoryDatabase::writeCall(const HistoryCall& call) {
  Statement& insert = prepared(insertCallSql);
  insert.bind(1, call.startMs).bind(2, call.lengthMs).bind(3, call.channel).bind(4, call.kind).bind(5, call.target);
  insert.bind(6, callersText(call.callers)).bind(7, call.digital).bind(8, call.emergency).bind(9, call.patch);
  insert.bind(10, call.reason);
  if (int code = insert.run(); code != SQLITE_DONE) return failure(code, "cannot add a call");
  const std::int64_t callId = sqlite3_last_insert_rowid(handle_);
  for (const HistoryCaller& caller : call.callers) {
    Statement& callerInsert = prepared(insertCallerSql);
    callerInsert.bind(1, callId).bind(2, caller.radio).bind(3, caller.atMs);
    if (int code = callerInsert.run(); code != SQLITE_DONE) return failure(code, "cannot add a caller");
  }
  return {};
}

HistoryResult HistoryDatabase::writeAffiliation(const HistoryAffiliation& affiliation) {
  Statement& insert = prepared(insertAffiliationSql);
  insert.bind(1, affiliation.timeMs).bind(2, affiliation.radio).bind(3, affiliation.group);
  if (int code = insert.run(); code != SQLITE_DONE) return failure(code, "cannot add an affiliation");
  return {};
}

HistoryResult HistoryDatabase::writePatchChange(const HistoryPatchChange& change) {
  Statement& insert = prepared(insertPatchChangeSql);
  insert.bind(1, change.timeMs).bind(2, change.change).bind(3, change.patch).bind(4, change.group);
  insert.bind(5, change.fromPatch);
  if (int code = insert.run(); code != SQLITE_DONE) return failure(code, "cannot add a patch change");
  return {};
}

HistoryResult HistoryDatabase::writeRecording(const HistoryRecording& recording) {
  Statement& update = prepared(setRecordingSql);
  update.bind(1, recording.path).bind(2, recording.target).bind(4, recording.timeMs);
  if (recording.channel) update.bind(3, *recording.channel);
  if (recording.startMs) update.bind(5, *recording.startMs);
  if (int code = update.run(); code != SQLITE_DONE) return failure(code, "cannot note a recording");
  return {};
}

HistoryResult HistoryDatabase::writeTitle(const HistoryTitle& title) {
  Statement& upsert = prepared(upsertTitleSql);
  upsert.bind(1, std::string_view(titleKindName(title.kind))).bind(2, title.id).bind(3, title.title);
  if (int code = upsert.run(); code != SQLITE_DONE) return failure(code, "cannot keep a title");
  return {};
}

// The query's text comes from fixed pieces chosen by which filters are set;
// the values are bound.
HistoryDatabase::Statement& HistoryDatabase::callQuery(const CallFilter& filter, bool hourly) {
  std::string sql = hourly ? "SELECT start_ms / 3600000 * 3600000 AS hour, count(*) FROM calls c WHERE start_ms >= :since"
                           : callColumns;
  if (filter.group) sql += " AND target = :group AND kind IN ('group', 'all-call')";
  if (filter.channel) sql += " AND channel = :channel";
  if (filter.emergencyOnly) sql += " AND emergency";
  if (filter.radio) {
    sql += " AND (id IN (SELECT call_id FROM callers WHERE radio = :radio) OR "
           "(target = :radio AND kind IN ('individual', 'interconnect')))";
  }
  sql += hourly ? " GROUP BY hour ORDER BY hour" : " ORDER BY start_ms DESC LIMIT :limit";
  for (auto& [text, statement] : queries_) {
    if (text == sql) return *statement;
  }
  queries_.emplace_back(sql, std::make_unique<Statement>(handle_, sql.c_str()));
  return *queries_.back().second;
}

void HistoryDatabase::bindFilter(Statement& statement, const CallFilter& filter) {
  statement.bindNamed(":since", filter.sinceMs);
  if (filter.group) statement.bindNamed(":group", *filter.group);
  if (filter.channel) statement.bindNamed(":channel", *filter.channel);
  if (filter.radio) statement.bindNamed(":radio", *filter.radio);
  statement.bindNamed(":limit", static_cast<std::int64_t>(std::min(filter.limit, CallFilter::maxLimit)));
}

std::string HistoryDatabase::titleOf(TitleKind kind, std::uint32_t id) {
  Statement& lookup = prepared(titleSql);
  lookup.bind(1, std::string_view(titleKindName(kind))).bind(2, id);
  std::string title = lookup.step() == SQLITE_ROW ? lookup.text(0) : "";
  lookup.reset();
  return title;
}

CallRow HistoryDatabase::rowOf(Statement& statement) {
  CallRow row;
  row.startMs = statement.integer(0);
  row.lengthMs = statement.integer(1);
  row.channel = static_cast<std::uint16_t>(statement.integer(2));
  row.kind = statement.text(3);
  row.target = static_cast<std::uint32_t>(statement.integer(4));
  for (std::uint32_t radio : callersOf(statement.text(5))) row.callers.push_back({radio, ""});
  row.digital = statement.integer(6) != 0;
  row.emergency = statement.integer(7) != 0;
  row.patch = statement.integer(8) != 0;
  row.reason = statement.text(9);
  if (!statement.isNull(10)) row.recording = statement.text(10);
  row.targetTitle = statement.text(11);
  return row;
}

std::vector<CallRow> HistoryDatabase::calls(const CallFilter& filter) {
  Statement& query = callQuery(filter, false);
  bindFilter(query, filter);
  std::vector<CallRow> rows;
  while (query.step() == SQLITE_ROW) {
    rows.push_back(rowOf(query));
    for (CallRow::Caller& caller : rows.back().callers) caller.title = titleOf(TitleKind::radio, caller.radio);
  }
  query.reset();
  return rows;
}

std::vector<HourCount> HistoryDatabase::hourlyCounts(const CallFilter& filter) {
  Statement& query = callQuery(filter, true);
  bindFilter(query, filter);
  std::vector<HourCount> hours;
  while (query.step() == SQLITE_ROW) hours.push_back({query.integer(0), query.integer(1)});
  query.reset();
  return hours;
}

HistoryResult HistoryDatabase::eachCall(std::int64_t sinceMs, const std::function<void(const CallRow&)>& take) {
  std::string sql = std::string(callColumns) + " ORDER BY start_ms, id";
  Statement query(handle_, sql.c_str());
  if (!query.valid()) return failure(sqlite3_errcode(handle_), "cannot read its calls");
  query.bindNamed(":since", sinceMs);
  int code = SQLITE_ROW;
  while ((code = query.step()) == SQLITE_ROW) {
    CallRow row = rowOf(query);
    for (CallRow::Caller& caller : row.callers) caller.title = titleOf(TitleKind::radio, caller.radio);
    take(row);
  }
  if (code != SQLITE_DONE) return failure(code, "cannot read its calls");
  return {};
}

std::string HistoryDatabase::integrityCheck() {
  Statement check(handle_, "PRAGMA integrity_check");
  std::string found;
  while (check.step() == SQLITE_ROW) found += (found.empty() ? "" : "; ") + check.text(0);
  return found.empty() ? "no answer" : found;
}

}  // namespace zembrix
