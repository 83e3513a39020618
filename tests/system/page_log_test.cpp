#include "system/page_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "doubles/ids_test_files.h"
#include "platform/notices.h"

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

}  // namespace
}  // namespace zembrix
