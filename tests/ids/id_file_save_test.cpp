// Saving an ID file when the disk fails or the program dies part way.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <random>
#include <string>

#include "doubles/fake_console.h"
#include "doubles/faulty_file_system.h"
#include "doubles/ids_state.h"
#include "doubles/ids_test_files.h"
#include "doubles/small_tmpfs.h"
#include "ids/desig_list.h"
#include "ids/id_file.h"

namespace zembrix {
namespace {

using testing::FaultyFileSystem;
using testing::fatalScreenText;
using testing::IdsTempDir;
using testing::outputOfFatal;

class IdFileSaveTest : public testing::IdsStateTest {
 protected:
  // Every record's hit count is the generation, so a file read back tells
  // which save wrote it, and whether that save wrote all of it.
  static void setGeneration(DesigList& radios, int count, std::uint32_t generation) {
    for (int id = 1; id <= count; ++id) {
      designation* radio = radios.findOrCreate(static_cast<std::uint16_t>(id), 0);
      radio->setTitle("Unit " + std::to_string(id));
      radio->hits = generation;
    }
  }

  // The generation of a complete file of `count` records; none for a missing,
  // short or damaged one.
  static std::optional<std::uint32_t> generationIn(const std::string& fileName, int count) {
    testing::FakeConsole console;
    try {
      DesigList radios(fileName);
      if (radios.count() != static_cast<std::size_t>(count)) return std::nullopt;
      std::uint32_t generation = radios.find(1)->hits;
      bool same = true;
      radios.forEach([&](designation* radio) { same = same && radio->hits == generation; });
      if (same) return generation;
    } catch (const testing::ProgramExit&) {
    }
    return std::nullopt;
  }

  // A run's first save of a file makes its backup, so a fresh start is the
  // next run of the program.
  static void startAnotherRun() { saveGuard().filesBackedUp.clear(); }

  // The file written by generation 1 and its backup by generation 0, the
  // file of the run before.
  void saveTwice(DesigList& radios, int count) {
    setGeneration(radios, count, 0);
    radios.save(name);
    startAnotherRun();
    setGeneration(radios, count, 1);
    radios.save(name);
  }

  void expectUntouched(int count) {
    EXPECT_EQ(generationIn(name, count), 1u);
    EXPECT_EQ(generationIn(dir.file("1234Ids.bak"), count), 0u);
    EXPECT_FALSE(dir.exists("1234Ids.txt.tmp"));
    EXPECT_FALSE(dir.exists("1234Ids.bak.tmp"));
  }

  IdsTempDir dir;
  std::string name = dir.file("1234Ids.txt");
};

// 2000 records take two writes: one part way through the list, one at the flush.
constexpr int largeList = 2000;

TEST_F(IdFileSaveTest, FailureAnywhereIsFatalAndLeavesTheFileAndItsBackup) {
  struct Case {
    const char* step;
    void (*inject)(FaultyFileSystem&);
    bool openFailure;
    const char* reason;  // of the error the faulty step gives
  };
  const Case cases[] = {
      {"a write part way", [](FaultyFileSystem& f) { f.failWrite = 1; }, false, "No space left on device"},
      {"the flush", [](FaultyFileSystem& f) { f.failWrite = 2; }, false, "No space left on device"},
      {"the sync", [](FaultyFileSystem& f) { f.failSync = true; }, false, "Input/output error"},
      {"the close", [](FaultyFileSystem& f) { f.failClose = true; }, false, "Input/output error"},
      {"the backup", [](FaultyFileSystem& f) { f.failRename = 1; }, false, "Input/output error"},
      {"the new file", [](FaultyFileSystem& f) { f.failCreate = 1; }, true, "No space left on device"},
  };
  DesigList radios(dir.file("none.txt"));
  saveTwice(radios, largeList);
  for (const Case& c : cases) {
    FaultyFileSystem files;
    c.inject(files);
    setGeneration(radios, largeList, 2);
    std::string message = c.openFailure ? "open of " + name + " for write failed\r\n" + c.reason
                                        : "export desig, printf failed\r\n" + name + ": " + c.reason;
    EXPECT_EQ(outputOfFatal([&] { radios.save(name); }), fatalScreenText(message)) << c.step;
    expectUntouched(largeList);
  }
}

// The exit path saves the lists again after a fatal; that save must not make
// the backup of what a failed save left.
TEST_F(IdFileSaveTest, NothingIsSavedAfterAFailedSaveOrDuringOne) {
  DesigList radios(dir.file("none.txt"));
  saveTwice(radios, 10);
  FaultyFileSystem files;
  files.failSync = true;
  setGeneration(radios, 10, 2);
  outputOfFatal([&] { radios.save(name); });
  files.failSync = false;
  radios.save(name);
  expectUntouched(10);

  saveGuard() = {};
  {
    SafeFileWriter underWay(dir.file("1234Grp.txt"));  // the save a fatal interrupted
    radios.save(name);
  }
  expectUntouched(10);
}

// The full disk of a small tmpfs, where a buffered write seems to work until
// the flush, and the list has grown beyond the room its old copies take.
TEST_F(IdFileSaveTest, FullDiskLeavesTheFileAndItsBackup) {
  testing::SmallTmpfs small(dir.file("small"));
  if (!small.mounted()) GTEST_SKIP() << small.error();
  name = small.file("1234Ids.txt");
  DesigList radios(dir.file("none.txt"));
  saveTwice(radios, 40);
  small.fill();
  setGeneration(radios, 200, 2);
  EXPECT_EQ(outputOfFatal([&] { radios.save(name); }),
            fatalScreenText("export desig, printf failed\r\n" + name + ": No space left on device"));
  EXPECT_EQ(generationIn(name, 40), 1u);
  EXPECT_EQ(generationIn(small.file("1234Ids.bak"), 40), 0u);
  EXPECT_FALSE(std::filesystem::exists(name + ".tmp"));
}

// A program saving in a loop is killed at seeded random points, each between
// two file operations: a kill can land nowhere else, as the kernel completes
// or refuses each operation whole. After every kill the file and its backup
// read back complete, the backup no newer than the file.
TEST_F(IdFileSaveTest, KilledAtRandomMomentsTheFileAndItsBackupStayComplete) {
  constexpr int records = 1500;  // two writes a save
  constexpr int kills = 200;
  DesigList radios(dir.file("none.txt"));
  setGeneration(radios, records, 1);
  radios.save(name);
  std::size_t operationsPerSave = 0;  // of a save that makes a backup
  {
    FaultyFileSystem count;
    radios.save(name);
    operationsPerSave = count.log.size();
  }
  std::mt19937 random(20240917);
  std::uniform_int_distribution<std::size_t> killPoint(1, 3 * operationsPerSave);
  int filesReplaced = 0;
  std::uint32_t lastGeneration = 1;
  for (int round = 0; round < kills; ++round) {
    std::size_t killBefore = killPoint(random);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      testing::FakeConsole console;
      try {
        FaultyFileSystem files;
        files.killBeforeOperation = killBefore;
        for (std::uint32_t save = 1; save <= 10; ++save) {
          setGeneration(radios, records, lastGeneration + save);
          radios.save(name);
        }
      } catch (...) {
      }
      ::_exit(3);  // never killed: the test fails below
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "round " << round << " status " << status;

    std::optional<std::uint32_t> file = generationIn(name, records);
    ASSERT_TRUE(file) << "round " << round << ", killed before operation " << killBefore;
    std::optional<std::uint32_t> backup = generationIn(dir.file("1234Ids.bak"), records);
    ASSERT_TRUE(backup) << "round " << round << ", killed before operation " << killBefore;
    EXPECT_LE(*backup, *file) << "round " << round;
    if (*file != lastGeneration) ++filesReplaced;
    lastGeneration = *file;
  }
  EXPECT_GT(filesReplaced, kills / 2) << "most rounds must get a save through";

  // What the crashes left behind does not stop the next run's save.
  startAnotherRun();
  setGeneration(radios, records, lastGeneration + 1);
  radios.save(name);
  EXPECT_EQ(generationIn(name, records), lastGeneration + 1);
  EXPECT_EQ(generationIn(dir.file("1234Ids.bak"), records), lastGeneration);
  EXPECT_FALSE(dir.exists("1234Ids.txt.tmp"));
  EXPECT_FALSE(dir.exists("1234Ids.bak.tmp"));
}

}  // namespace
}  // namespace zembrix
