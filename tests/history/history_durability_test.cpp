// The history database against a process killed at any moment and against a
// full disk: it always opens whole, and a full disk stops only the history.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "doubles/history_events.h"
#include "doubles/ids_test_files.h"
#include "doubles/small_tmpfs.h"
#include "history/call_history.h"
#include "history/history_database.h"

namespace zembrix {
namespace {

using testing::callEndEvent;
using testing::callStartEvent;
using testing::deliverEvent;

constexpr std::int64_t t0 = 1798089000000;

void followCalls(CallHistory& history, int first, int count) {
  for (int i = first; i < first + count; ++i) {
    deliverEvent(history, callStartEvent(2 + i % 20, "group", 100 + i % 500, "Fire Dispatch", 1000 + i % 3000),
                 t0 + i * 100);
    deliverEvent(history, callEndEvent(2 + i % 20, 100 + i % 500, 80), t0 + i * 100 + 80);
  }
}

// The child writes calls until it is killed; it says once when the first are in.
[[noreturn]] void writeUntilKilled(const std::string& folder, int said) {
  CallHistory history(folder, CallHistory::defaultCapacity, CallHistory::WhenFull::wait);
  for (int round = 0;; ++round) {
    followCalls(history, round * 50, 50);
    if (round == 1) {
      char one = 1;
      [[maybe_unused]] ssize_t wrote = ::write(said, &one, 1);
    }
  }
}

TEST(HistoryDurabilityTest, AProcessKilledAtAnyMomentLeavesADatabaseThatOpensWhole) {
  testing::IdsTempDir dir;
  const std::string file = historyFileName(dir.folder(), 5);
  std::mt19937 random(26);
  std::int64_t callsBefore = 0;
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int said[2];
    ASSERT_EQ(::pipe(said), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(said[0]);
      writeUntilKilled(dir.folder(), said[1]);
    }
    ::close(said[1]);
    char one = 0;
    ASSERT_EQ(::read(said[0], &one, 1), 1) << "the child wrote nothing";
    ::close(said[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 40000)(random)));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    HistoryOpened opened = HistoryDatabase::open(file);
    ASSERT_TRUE(opened.database) << opened.result.why;
    EXPECT_EQ(opened.database->integrityCheck(), "ok");
    std::int64_t calls = testing::sqliteNumber(file, "SELECT count(*) FROM calls");
    EXPECT_GE(calls, callsBefore) << "what was committed before is kept";
    EXPECT_EQ(testing::sqliteNumber(file, "SELECT count(*) FROM calls WHERE callers = ''"), 0);
    callsBefore = calls;
  }
  EXPECT_GT(callsBefore, 0);
}

TEST(HistoryDurabilityTest, AFullDiskStopsTheHistoryWithOneNoticeAndNothingElse) {
  testing::IdsTempDir dir;
  // Room for the log of the first calls' commits before it is checkpointed.
  testing::SmallTmpfs disk(dir.file("disk"), "8m");
  if (!disk.mounted()) GTEST_SKIP() << disk.error();
  const std::string file = historyFileName(disk.path(), 5);
  {
    CallHistory history(disk.path());
    followCalls(history, 0, 100);
    history.finish();
    ASSERT_FALSE(history.stopped()) << history.takeNotices().at(0);
  }
  ASSERT_EQ(testing::sqliteNumber(file, "SELECT count(*) FROM calls"), 100);
  disk.fill();
  CallHistory history(disk.path(), CallHistory::defaultCapacity, CallHistory::WhenFull::wait);
  for (int round = 1; round < 400 && !history.stopped(); ++round) followCalls(history, round * 100, 100);
  history.finish();
  EXPECT_TRUE(history.stopped());
  std::vector<std::string> notices = history.takeNotices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].rfind("TRACKHISTORY stopped: the disk is full (" + file + ": ", 0), 0u) << notices[0];
  EXPECT_EQ(history.dropped(), 0u);
  followCalls(history, 100000, 10);
  EXPECT_TRUE(history.takeNotices().empty());

  disk.makeRoom();
  HistoryOpened opened = HistoryDatabase::open(file);
  ASSERT_TRUE(opened.database) << opened.result.why;
  EXPECT_EQ(opened.database->integrityCheck(), "ok");
  EXPECT_GE(testing::sqliteNumber(file, "SELECT count(*) FROM calls"), 100);
}

}  // namespace
}  // namespace zembrix
