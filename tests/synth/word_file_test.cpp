/*
 * Parses small texts held in memory and checks the frames or the exact error message that comes
 * back. A failed parse has to return no frames, and readWordFile is tried only with paths that
 * cannot be read.
 */
#include "synth/word_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace zembrix {
namespace {

WordFile parse(const std::string& text) {
  std::istringstream in(text);
  return parseWordFile(in, "scene.txt");
}

TEST(WordFileTest, ReadsOneOrTwoWordsPerFrameAroundCommentsAndBlankLines) {
  const WordFile file = parse(
      "# site 5, then a group call\n"
      "FD01105\n"
      "\n"
      "   0x0EE10064\t0fc40000   # assignment and idle\n"
      "#FFFFFFF\n"
      "  \t\n"
      "0\n"
      "fffffff 1");
  EXPECT_EQ(file.error, "");
  // A single word on a line fills both halves of its frame; two words stay as given, with or
  // without 0x and in either letter case.
  const std::vector<SynthFrame> expected{
      {0xFD01105, 0xFD01105}, {0xEE10064, 0xFC40000}, {0, 0}, {0xFFFFFFF, 1}};
  EXPECT_EQ(file.frames, expected);
}

struct BadCase {
  const char* text;
  const char* error;
};

class WordFileErrorTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(WordFileErrorTest, NamesTheFileTheLineAndTheText) {
  const WordFile file = parse(GetParam().text);
  EXPECT_EQ(file.error, GetParam().error);
  // Frames read before the bad line are dropped too.
  EXPECT_TRUE(file.frames.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Lines, WordFileErrorTest,
    ::testing::Values(
        BadCase{"FD01105\n# idle\nFC4000G\n", "scene.txt:3: \"FC4000G\" is not a hexadecimal word of at most 28 bits"},
        BadCase{"10000000\n", "scene.txt:1: \"10000000\" is not a hexadecimal word of at most 28 bits"},
        BadCase{"FD01105 0x\n", "scene.txt:1: \"0x\" is not a hexadecimal word of at most 28 bits"},
        BadCase{"FD01105 -1\n", "scene.txt:1: \"-1\" is not a hexadecimal word of at most 28 bits"},
        BadCase{"\nFD01105 FC40000 FC40000\n", "scene.txt:2: a frame holds one or two words, not 3"},
        BadCase{"# nothing but comments\n\n", "scene.txt: no message words"}));

TEST(WordFileTest, AFileOfMoreFramesThanAllowedStopsAtTheFirstOneTooMany) {
  std::istringstream in("FD01105\n\nFC40000\n# idle\nFC40000\nFC40000\n");
  const WordFile file = parseWordFile(in, "long.txt", 3);
  EXPECT_EQ(file.error, "long.txt:6: more than 3 frames");
  EXPECT_TRUE(file.frames.empty());
  std::istringstream exact("FD01105\nFC40000\nFC40000\n");
  EXPECT_EQ(parseWordFile(exact, "exact.txt", 3).frames.size(), 3u);
}

TEST(WordFileTest, UnreadableFileIsNamedWithTheReason) {
  EXPECT_EQ(readWordFile("/nonexistent/words.txt").error,
            "/nonexistent/words.txt: cannot open: No such file or directory");
  const std::string folder = std::filesystem::temp_directory_path().string();
  // On Linux a folder can be opened for reading but the read itself fails, hence the different
  // wording of this error.
  const WordFile file = readWordFile(folder);
  EXPECT_EQ(file.error, folder + ": cannot read: Is a directory");
  EXPECT_TRUE(file.frames.empty());
}

}  // namespace
}  // namespace zembrix
