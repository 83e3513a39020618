#include "system/page_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "doubles/ids_test_files.h"
#include "doubles/small_tmpfs.h"
#include "platform/common/notices.h"

namespace zembrix {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class PageLogTest : public ::testing::Test {
 protected:
  void SetUp() override { takeNotices(); }
  testing::IdsTempDir dir;
};

// A log with nothing to say leaves no file; one that logs adds to what is there.
TEST_F(PageLogTest, TheFileIsMadeByTheFirstLine) {
  struct Case {
    const char* name;
    std::optional<const char*> before;
    std::vector<const char*> lines;
    std::optional<const char*> after;
  };
  const Case cases[] = {
      {"nothing logged", std::nullopt, {}, std::nullopt},
      {"nothing logged to a file there", "kept\n", {}, "kept\n"},
      {"new file", std::nullopt, {"one\n", "two\n"}, "one\ntwo\n"},
      {"added to", "kept\n", {"one\n"}, "kept\none\n"},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.name) + ".txt";
    if (c.before) dir.write(name, *c.before);
    {
      PageLog log(dir.file(name));
      for (const char* line : c.lines) log.append(line);
    }
    EXPECT_EQ(dir.exists(name), c.after.has_value()) << c.name;
    if (c.after) {
      EXPECT_EQ(dir.read(name), *c.after) << c.name;
    }
  }
  EXPECT_THAT(takeNotices(), IsEmpty());
}

TEST_F(PageLogTest, AFileThatCannotBeMadeIsToldOnceAndTriedAgain) {
  const std::string name = dir.file("gone/0005Page.txt");
  PageLog log(name);
  log.append("lost\n");
  log.append("lost too\n");
  EXPECT_THAT(takeNotices(), ElementsAre("Page Log Open Failed: " + name + ": No such file or directory"));
  std::filesystem::create_directory(dir.file("gone"));
  log.append("kept\n");
  EXPECT_EQ(dir.read("gone/0005Page.txt"), "kept\n");
}

// On a full disk a line can be cut short; the next line still starts a line
// of its own, and the failure is told once.
TEST_F(PageLogTest, ALineTornByAFullDiskIsEndedBeforeTheNextOne) {
  testing::SmallTmpfs small(dir.file("small"));
  if (!small.mounted()) GTEST_SKIP() << small.error();
  takeNotices();
  {
    PageLog log(small.file("1234Page.txt"));
    log.append("first\n");
    small.fill();
    log.append(std::string(5000, 'x') + "\n");
    log.append("lost\n");
    small.makeRoom();
    log.append("after\n");
  }
  std::vector<std::string> lines;
  std::istringstream text(dir.read("small/1234Page.txt"));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "first");
  EXPECT_EQ(lines[1].find_first_not_of('x'), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2], "after");
  std::vector<std::string> notices = takeNotices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "Page log " + small.file("1234Page.txt") + " write failed: No space left on device");
}

}  // namespace
}  // namespace zembrix
