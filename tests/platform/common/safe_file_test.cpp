/*
 * Checks that a save through SafeFileWriter either puts the whole new text in place, with the
 * former text in the .bak file, or leaves the file as it was. Each test starts from a scratch
 * folder holding a file and an older backup, and from a FaultyFileSystem that logs the file
 * operations and can make a chosen one fail. After a save the tests compare the file, its backup
 * and the leftover .tmp names. The guard behind saveGuard() carries state from one save to the
 * next: which files have been backed up, how many saves are under way and whether one failed.
 */
#include "platform/common/safe_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "doubles/faulty_file_system.h"
#include "doubles/ids_test_files.h"

namespace zembrix {
namespace {

using testing::FaultyFileSystem;

class SafeFileWriterTest : public ::testing::Test {
 protected:
  // The file and its backup as a user left them.
  void SetUp() override {
    dir.write("1a2bIds.txt", "old");
    dir.write("1a2bIds.bak", "older");
  }

  // The first failure skips everything after it: once a write fails, commit is not called and the
  // writer's destructor is left to tidy up and to record the failed save.
  bool save(const std::string& name, const std::vector<std::string>& pieces) {
    SafeFileWriter file(dir.file(name));
    bool written = file.isOpen();
    for (const std::string& piece : pieces) written = written && file.write(piece);
    return written && file.commit();
  }

  // Both temporary names must be gone after a failed save as well as after a good one, so most
  // tests compare this with an empty list.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const char* name : {"1a2bIds.txt.tmp", "1a2bIds.bak.tmp"})
      if (dir.exists(name)) names.push_back(name);
    return names;
  }

  testing::IdsTempDir dir;
  FaultyFileSystem files;  // no faults unless a test asks; a fresh save guard
};

// An entry that is not in the log gives log.size(), which is greater than the position of any
// entry that is there.
std::size_t positionOf(const std::vector<std::string>& log, const std::string& entry) {
  return static_cast<std::size_t>(std::find(log.begin(), log.end(), entry) - log.begin());
}

TEST_F(SafeFileWriterTest, NewFileIsOnTheDiskBeforeTheBackupAndTheRename) {
  ASSERT_TRUE(save("1a2bIds.txt", {"new ", "text"}));
  EXPECT_EQ(dir.read("1a2bIds.txt"), "new text");
  EXPECT_EQ(dir.read("1a2bIds.bak"), "old");
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  const std::vector<std::string>& log = files.log;
  std::size_t synced = positionOf(log, "sync 1a2bIds.txt.tmp");
  std::size_t closed = positionOf(log, "close 1a2bIds.txt.tmp");
  std::size_t backedUp = positionOf(log, "rename 1a2bIds.bak.tmp 1a2bIds.bak");
  std::size_t placed = positionOf(log, "rename 1a2bIds.txt.tmp 1a2bIds.txt");
  std::size_t folderSynced = positionOf(log, "syncFolder " + std::filesystem::path(dir.folder()).filename().string());
  // Together with the chain of comparisons below, this bound proves that the sync, the close and
  // both renames were logged at all, not only that they came in order.
  ASSERT_LT(placed, log.size());
  EXPECT_LT(synced, closed);
  EXPECT_LT(closed, backedUp);
  EXPECT_LT(backedUp, placed);
  EXPECT_LT(placed, folderSynced) << "the new name reaches the disk too";
  EXPECT_LT(folderSynced, log.size()) << "the folder of the file is synced";
}

// The backup keeps the file as the run found it, however often the run saves
// it; the next run's first save makes a new one.
TEST_F(SafeFileWriterTest, OnlyARunsFirstRewriteOfAFileMakesItsBackup) {
  ASSERT_TRUE(save("1a2bIds.txt", {"first save"}));
  ASSERT_TRUE(save("1a2bIds.txt", {"second save"}));
  EXPECT_EQ(dir.read("1a2bIds.txt"), "second save");
  EXPECT_EQ(dir.read("1a2bIds.bak"), "old");
  EXPECT_EQ(leftovers(), std::vector<std::string>{});

  // Forgetting which files were backed up stands in for a new process. The save below finds
  // "second save" in the file, so that text replaces "old" in the backup.
  saveGuard().filesBackedUp.clear();  // the next run
  ASSERT_TRUE(save("1a2bIds.txt", {"next run"}));
  EXPECT_EQ(dir.read("1a2bIds.bak"), "second save");
}

// The old backup may be the only good copy left, so only an existing file
// replaces it; a name without "." has no backup name at all.
TEST_F(SafeFileWriterTest, WithNothingToBackUpTheOldBackupStays) {
  struct Case {
    const char* name;
    const char* backup;
    const char* backupAfter;
  };
  // Neither file exists before its first save, so there is nothing to copy and both backups must
  // keep "older".
  const Case cases[] = {{"5678Grp.txt", "5678Grp.bak", "older"}, {"plain", "plain.bak", "older"}};
  for (const Case& c : cases) {
    dir.write(c.backup, "older");
    ASSERT_TRUE(save(c.name, {"first"})) << c.name;
    EXPECT_EQ(dir.read(c.name), "first") << c.name;
    EXPECT_EQ(dir.read(c.backup), c.backupAfter) << c.name;
  }
  // Now plain does exist, so its missing extension is what has to keep plain.bak untouched.
  ASSERT_TRUE(save("plain", {"second"}));
  EXPECT_EQ(dir.read("plain"), "second");
  EXPECT_EQ(dir.read("plain.bak"), "older") << "plain has no backup of its own";
}

TEST_F(SafeFileWriterTest, BackupIsCopiedWhereLinksAreRefused) {
  files.failLink = true;
  ASSERT_TRUE(save("1a2bIds.txt", {"new"}));
  EXPECT_EQ(dir.read("1a2bIds.txt"), "new");
  EXPECT_EQ(dir.read("1a2bIds.bak"), "old");
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// Left by a crash between backup and rename: the backup is the file itself.
TEST_F(SafeFileWriterTest, BackupThatIsTheFileItselfIsReplacedCleanly) {
  // The file and its backup become two names for the same data, so writing through either name
  // would change both. A stale .bak.tmp is also in the way.
  std::filesystem::remove(dir.file("1a2bIds.bak"));
  std::filesystem::create_hard_link(dir.file("1a2bIds.txt"), dir.file("1a2bIds.bak"));
  dir.write("1a2bIds.bak.tmp", "stale");
  ASSERT_TRUE(save("1a2bIds.txt", {"new"}));
  EXPECT_EQ(dir.read("1a2bIds.txt"), "new");
  EXPECT_EQ(dir.read("1a2bIds.bak"), "old");
  // POSIX rename does nothing when both names are links to the same file, and leaves both in
  // place, so a .bak.tmp could easily survive here.
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(SafeFileWriterTest, FailureAtAnyStepLeavesTheFileAndItsBackup) {
  struct Case {
    const char* step;
    void (*inject)(FaultyFileSystem&);
    const char* backupAfter;
  };
  // 100 KiB in pieces: one write part way, a second for the rest at commit.
  const std::vector<std::string> pieces(10, std::string(10 * 1024, 'n'));
  // The numbers say which call fails, counted from one: create 1 makes the new file and create 2
  // the backup's copy; rename 1 places the backup and rename 2 the file.
  const Case cases[] = {
      {"new file cannot be made", [](FaultyFileSystem& f) { f.failCreate = 1; }, "older"},
      {"write part way", [](FaultyFileSystem& f) { f.failWrite = 1; }, "older"},
      {"last write, at the flush", [](FaultyFileSystem& f) { f.failWrite = 2; }, "older"},
      {"sync", [](FaultyFileSystem& f) { f.failSync = true; }, "older"},
      {"close", [](FaultyFileSystem& f) { f.failClose = true; }, "older"},
      {"backup copy", [](FaultyFileSystem& f) {
         // The second create happens only when the backup is copied, so the link has to be refused
         // too.
         f.failLink = true;
         f.failCreate = 2;
       }, "older"},
      {"backup rename", [](FaultyFileSystem& f) { f.failRename = 1; }, "older"},
      // Only the backup already replaced: it holds the file as it still is.
      {"final rename", [](FaultyFileSystem& f) { f.failRename = 2; }, "old"},
  };
  for (const Case& c : cases) {
    // A new instance per case brings a fresh guard; otherwise the failure of the case before would
    // already forbid saving, and the guard check below would prove nothing.
    FaultyFileSystem faults;
    c.inject(faults);
    EXPECT_FALSE(save("1a2bIds.txt", pieces)) << c.step;
    EXPECT_EQ(dir.read("1a2bIds.txt"), "old") << c.step;
    EXPECT_EQ(dir.read("1a2bIds.bak"), c.backupAfter) << c.step;
    EXPECT_EQ(leftovers(), std::vector<std::string>{}) << c.step;
    EXPECT_FALSE(saveGuard().savingAllowed()) << c.step;
    // Restores the starting backup, so that no case depends on what an earlier one left behind.
    dir.write("1a2bIds.bak", "older");
  }
}

TEST_F(SafeFileWriterTest, GuardStopsSavesWhileOneIsUnderWayAndAfterOneFailed) {
  EXPECT_TRUE(saveGuard().savingAllowed());
  {
    SafeFileWriter file(dir.file("1a2bIds.txt"));
    EXPECT_FALSE(saveGuard().savingAllowed()) << "under way";
    file.write("kept");
    ASSERT_TRUE(file.commit());
    EXPECT_FALSE(file.commit()) << "a save commits once";
  }
  EXPECT_TRUE(saveGuard().savingAllowed()) << "after a save that worked";
  { SafeFileWriter dropped(dir.file("1a2bIds.txt")); }
  // With savesUnderWay back at zero below, it is the recorded failure that forbids saving, not a
  // save still counted as open.
  EXPECT_FALSE(saveGuard().savingAllowed()) << "a save left unfinished counts as failed";
  EXPECT_EQ(dir.read("1a2bIds.txt"), "kept");
  EXPECT_EQ(saveGuard().savesUnderWay, 0);
}

}  // namespace
}  // namespace zembrix
