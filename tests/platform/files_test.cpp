/*
 * Runs makeBackup on real files in a temporary folder that is created before a test and removed
 * after it. A backup turns name.txt into name.bak in place of any older one, so the original name
 * is gone afterwards.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace zembrix {
namespace {

namespace fs = std::filesystem;

class MakeBackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folder.
    dir = fs::temp_directory_path() / ("zembrix-backup-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string contents(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  fs::path dir;
};

TEST_F(MakeBackupTest, OldFileBecomesTheBackupAndTheNameIsFree) {
  std::ofstream(dir / "1a2bGrp.txt") << "new";
  std::ofstream(dir / "1a2bGrp.bak") << "older";
  makeBackup((dir / "1a2bGrp.txt").string());
  EXPECT_FALSE(fs::exists(dir / "1a2bGrp.txt"));
  EXPECT_EQ(contents(dir / "1a2bGrp.bak"), "new");
}

TEST_F(MakeBackupTest, NameWithoutExtensionIsLeftAlone) {
  // Here the dot belongs to the folder: cutting the whole path at its last dot would give sub.bak.
  fs::create_directories(dir / "sub.d");
  for (const fs::path& file : {dir / "plain", dir / "sub.d" / "plain"}) {
    std::ofstream(file) << "keep";
    makeBackup(file.string());
    EXPECT_EQ(contents(file), "keep") << file;
  }
  EXPECT_FALSE(fs::exists(dir / "sub.bak"));
}

TEST_F(MakeBackupTest, SecondBackupAfterAFailedWriteKeepsTheGoodCopy) {
  std::ofstream(dir / "1a2bIds.txt") << "good";
  makeBackup((dir / "1a2bIds.txt").string());
  // The writer failed before it created the file; the exit path saves again.
  makeBackup((dir / "1a2bIds.txt").string());
  // The second call finds no .txt, and must not remove the .bak on that account.
  EXPECT_EQ(contents(dir / "1a2bIds.bak"), "good");
}

}  // namespace
}  // namespace zembrix
