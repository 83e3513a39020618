#include "platform/common/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "doubles/scoped_environment.h"

namespace zembrix {
namespace {

namespace fs = std::filesystem;

class MakeBackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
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

// The file keeps its name until the writer puts the new one in its place.
TEST_F(MakeBackupTest, BackupIsACopyOfTheFileWhichStays) {
  std::ofstream(dir / "1a2bGrp.txt") << "old";
  std::ofstream(dir / "1a2bGrp.bak") << "older";
  EXPECT_TRUE(makeBackup((dir / "1a2bGrp.txt").string()));
  EXPECT_EQ(contents(dir / "1a2bGrp.txt"), "old");
  EXPECT_EQ(contents(dir / "1a2bGrp.bak"), "old");
  EXPECT_FALSE(fs::exists(dir / "1a2bGrp.bak.tmp"));
}

TEST_F(MakeBackupTest, NameWithoutExtensionIsLeftAlone) {
  fs::create_directories(dir / "sub.d");
  for (const fs::path& file : {dir / "plain", dir / "sub.d" / "plain"}) {
    std::ofstream(file) << "keep";
    makeBackup(file.string());
    EXPECT_EQ(contents(file), "keep") << file;
  }
  EXPECT_FALSE(fs::exists(dir / "sub.bak"));
}

// The file may be gone (removed by hand, or lost to an older program's failed
// save); the backup is then the only good copy left.
TEST_F(MakeBackupTest, WithoutTheFileTheOldBackupStays) {
  std::ofstream(dir / "1a2bIds.bak") << "good";
  EXPECT_TRUE(makeBackup((dir / "1a2bIds.txt").string()));
  EXPECT_EQ(contents(dir / "1a2bIds.bak"), "good");
  EXPECT_FALSE(fs::exists(dir / "1a2bIds.txt"));
}

using ProgramPathTest = MakeBackupTest;  // the same scratch directory

// A program started from a directory named TRACK48 must see that directory in its path.
TEST_F(ProgramPathTest, WholePathWithoutFollowingLinks) {
  fs::path bin = dir / "TRACK48";
  fs::create_directories(bin);
  { std::ofstream(bin / "zembrix") << "#!/bin/sh\n"; }
  fs::permissions(bin / "zembrix", fs::perms::owner_all);
  fs::create_symlink(bin / "zembrix", dir / "link48");
  testing::ScopedEnvironment env{{"PATH", ("/nonexistent::" + bin.string()).c_str()}};
  fs::path previous = fs::current_path();
  fs::current_path(bin);
  EXPECT_EQ(fullProgramPath("./zembrix"), (bin / "zembrix").string());
  EXPECT_EQ(fullProgramPath("../TRACK48/zembrix"), (bin / "zembrix").string());
  fs::current_path(dir);
  EXPECT_EQ(fullProgramPath("zembrix"), (bin / "zembrix").string()) << "found on PATH";
  EXPECT_EQ(fullProgramPath("./link48"), (dir / "link48").string()) << "the link's own name";
  EXPECT_EQ(fullProgramPath("nowhere"), "nowhere");
  fs::current_path(previous);
}

}  // namespace
}  // namespace zembrix
