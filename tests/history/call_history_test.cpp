// The call history from the events to the system's database: what one call
// keeps, which calls each filter takes, the counts per hour, a database per
// site, and what is dropped while the database cannot be written.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "doubles/history_events.h"
#include "doubles/ids_test_files.h"
#include "history/call_history.h"
#include "history/history_database.h"

namespace zembrix {
namespace {

using testing::callEndEvent;
using testing::callStartEvent;
using testing::deliverEvent;
using testing::deliverStamped;

constexpr std::int64_t t0 = 1798089000000;  // 2026-12-24 05:10:00 UTC
constexpr std::int64_t hourMs = 3'600'000;

class CallHistoryTest : public ::testing::Test {
 protected:
  std::string databaseOf(std::uint16_t site) const { return historyFileName(dir.folder(), site); }

  std::vector<CallRow> calls(const CallFilter& filter, std::uint16_t site = 5) {
    HistoryOpened opened = HistoryDatabase::open(databaseOf(site), true);
    EXPECT_TRUE(opened.database) << opened.result.why;
    return opened.database ? opened.database->calls(filter) : std::vector<CallRow>{};
  }

  // A group call with two callers (one said twice), an emergency, an
  // individual call an hour later, an affiliation, a patch and a recording.
  void followTheScene(CallHistory& history) {
    deliverEvent(history, callStartEvent(2, "group", 100, "Fire Dispatch"), t0);
    deliverStamped(history, EventKind::callerChange,
                   {{"channel", std::int64_t{2}}, {"caller", std::int64_t{1234}}, {"caller_title", std::string("Engine 4")}},
                   t0 + 500);
    deliverStamped(history, EventKind::callerChange, {{"channel", std::int64_t{2}}, {"caller", std::int64_t{1234}}},
                   t0 + 900);
    deliverStamped(history, EventKind::callerChange, {{"channel", std::int64_t{2}}, {"caller", std::int64_t{1300}}},
                   t0 + 2000);
    deliverEvent(history, callStartEvent(3, "group", 201, "Police North", 0, true), t0 + 1000);
    deliverEvent(history, callEndEvent(2, 100, 8000), t0 + 8000);
    deliverEvent(history, callEndEvent(3, 201, 3000), t0 + 4000);
    // Radios of an extended-addressing site, with 20-bit IDs.
    deliverEvent(history, callStartEvent(6, "individual", 199670, "?", 272923), t0 + hourMs);
    deliverEvent(history, callEndEvent(6, 199670, 1500), t0 + hourMs + 1500);
    deliverStamped(history, EventKind::affiliation,
                   {{"radio", std::int64_t{4321}}, {"radio_title", std::string("?")}, {"group", std::int64_t{201}},
                    {"group_title", std::string("Police North")}},
                   t0 + 5000);
    deliverStamped(history, EventKind::patchCreated,
                   {{"patch", std::int64_t{400}}, {"patch_title", std::string("? etc")}, {"group", std::int64_t{400}},
                    {"group_title", std::string("?")}},
                   t0 + 6000);
    deliverStamped(history, EventKind::callRecorded,
                   {{"path", std::string("calls/0005/2026/12/24/1798089000-100.opus")},
                    {"length", std::int64_t{8000}},
                    {"channel", std::int64_t{2}},
                    {"target", std::int64_t{100}},
                    {"start_time", t0 / 1000}},
                   t0 + 9000);
  }

  testing::IdsTempDir dir;
};

TEST_F(CallHistoryTest, AnEndedCallKeepsItsPartiesChannelTimesFlagsAndRecording) {
  {
    CallHistory history(dir.folder());
    followTheScene(history);
    history.finish();
    EXPECT_EQ(history.dropped(), 0u);
    EXPECT_TRUE(history.takeNotices().empty());
  }
  std::vector<CallRow> all = calls(CallFilter{});
  ASSERT_EQ(all.size(), 3u);
  const CallRow& fire = all[2];  // the newest first
  EXPECT_EQ(fire.startMs, t0);
  EXPECT_EQ(fire.lengthMs, 8000);
  EXPECT_EQ(fire.channel, 2);
  EXPECT_EQ(fire.kind, "group");
  EXPECT_EQ(fire.target, 100);
  EXPECT_EQ(fire.targetTitle, "Fire Dispatch");
  ASSERT_EQ(fire.callers.size(), 2u);
  EXPECT_EQ(fire.callers[0].radio, 1234);
  EXPECT_EQ(fire.callers[0].title, "Engine 4");
  EXPECT_EQ(fire.callers[1].radio, 1300);
  EXPECT_EQ(fire.reason, "ended");
  EXPECT_FALSE(fire.emergency);
  EXPECT_EQ(fire.recording.value_or("none"), "calls/0005/2026/12/24/1798089000-100.opus");
  EXPECT_TRUE(all[1].emergency);
  EXPECT_FALSE(all[1].recording.has_value());
  EXPECT_EQ(all[0].kind, "individual");
  EXPECT_EQ(all[0].callers.at(0).radio, 272923);
  const std::string file = databaseOf(5);
  EXPECT_EQ(testing::sqliteNumber(file, "SELECT count(*) FROM affiliations WHERE radio = 4321 AND grp = 201"), 1);
  EXPECT_EQ(testing::sqliteNumber(file, "SELECT count(*) FROM patch_changes WHERE change = 'created' AND patch = 400"), 1);
  EXPECT_EQ(testing::sqliteNumber(file, "SELECT count(*) FROM pragma_journal_mode WHERE journal_mode = 'wal'"), 1);
}

TEST_F(CallHistoryTest, EachFilterTakesItsCallsAndTheHoursCountThem) {
  {
    CallHistory history(dir.folder());
    followTheScene(history);
  }
  struct Case {
    const char* name;
    CallFilter filter;
    std::vector<std::uint32_t> targets;  // newest first
  };
  auto filter = [](auto set) {
    CallFilter f;
    set(f);
    return f;
  };
  const std::vector<Case> cases{
      {"all", CallFilter{}, {199670, 201, 100}},
      {"group", filter([](CallFilter& f) { f.group = 100; }), {100}},
      {"a group no call had", filter([](CallFilter& f) { f.group = 2002; }), {}},
      {"a caller", filter([](CallFilter& f) { f.radio = 1300; }), {100}},
      {"the called radio", filter([](CallFilter& f) { f.radio = 199670; }), {199670}},
      {"the calling radio", filter([](CallFilter& f) { f.radio = 272923; }), {199670}},
      {"channel", filter([](CallFilter& f) { f.channel = 3; }), {201}},
      {"emergency", filter([](CallFilter& f) { f.emergencyOnly = true; }), {201}},
      {"since", filter([](CallFilter& f) { f.sinceMs = t0 + 1; }), {199670, 201}},
      {"limit", filter([](CallFilter& f) { f.limit = 1; }), {199670}},
      {"two filters", filter([](CallFilter& f) { f.channel = 2; f.radio = 1234; }), {100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint32_t> targets;
    for (const CallRow& row : calls(c.filter)) targets.push_back(row.target);
    EXPECT_EQ(targets, c.targets);
  }
  HistoryOpened opened = HistoryDatabase::open(databaseOf(5), true);
  ASSERT_TRUE(opened.database);
  std::vector<HourCount> hours = opened.database->hourlyCounts(CallFilter{});
  ASSERT_EQ(hours.size(), 2u);
  EXPECT_EQ(hours[0].hourStartMs, t0 / hourMs * hourMs);
  EXPECT_EQ(hours[0].calls, 2);
  EXPECT_EQ(hours[1].hourStartMs, hours[0].hourStartMs + hourMs);
  EXPECT_EQ(hours[1].calls, 1);
}

TEST_F(CallHistoryTest, EachSiteHasItsOwnDatabaseAndNothingIsKeptBeforeOne) {
  {
    CallHistory history(dir.folder());
    deliverEvent(history, callStartEvent(2, "group", 100, "Fire"), t0, 0);
    deliverEvent(history, callEndEvent(2, 100, 1000), t0 + 1000, 0);
    deliverEvent(history, callStartEvent(2, "group", 100, "Fire"), t0 + 2000, 5);
    deliverEvent(history, callEndEvent(2, 100, 1000), t0 + 3000, 5);
    deliverEvent(history, callStartEvent(4, "group", 300, "Roads"), t0 + 4000, 0x1a2b);
    deliverEvent(history, callEndEvent(4, 300, 1000), t0 + 5000, 0x1a2b);
  }
  EXPECT_FALSE(std::filesystem::exists(databaseOf(0)));
  ASSERT_EQ(calls(CallFilter{}, 5).size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(dir.file("1a2bCalls.sqlite")));
  std::vector<CallRow> other = calls(CallFilter{}, 0x1a2b);
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(other[0].target, 300);
}

TEST_F(CallHistoryTest, WhatDoesNotFitWhileTheDatabaseIsHeldIsDroppedAndCounted) {
  ASSERT_TRUE(HistoryDatabase::open(databaseOf(5)).database);
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(databaseOf(5).c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  constexpr std::size_t capacity = 4;
  constexpr int ended = 40;
  CallHistory history(dir.folder(), capacity);
  for (int i = 0; i < ended; ++i) deliverEvent(history, callEndEvent(2, 100 + i, 1000), t0 + i * 1000);
  // At most the queue and the one batch the writer took can be waiting.
  EXPECT_GE(history.dropped(), static_cast<std::uint64_t>(ended) - 2 * capacity);
  ASSERT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(holder);
  history.finish();
  const std::uint64_t dropped = history.dropped();
  EXPECT_EQ(calls(CallFilter{}).size(), ended - dropped);
  EXPECT_EQ(history.dropNotice(dropped),
            "TRACKHISTORY dropped " + std::to_string(dropped) + " records: the disk is too slow");
  EXPECT_FALSE(history.stopped());
}

TEST_F(CallHistoryTest, ItsDropsGoIntoTheDecoderStateUnderTheirOwnField) {
  EventFanOut fanOut([] { return t0; }, [] { return 5; });
  fanOut.add(std::make_unique<CallHistory>(dir.folder()));
  DecoderStateFigures figures;
  fanOut.addDropsTo(figures);
  ASSERT_EQ(figures.otherDrops.size(), 1u);
  EXPECT_STREQ(figures.otherDrops[0].field, "history_dropped");
}

}  // namespace
}  // namespace zembrix
