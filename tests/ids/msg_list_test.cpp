#include "ids/msg_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doubles/ids_test_files.h"

namespace zembrix {
namespace {

using testing::IdsTempDir;

struct Entry {
  char type;
  std::uint16_t number;
  std::string text;
  bool operator==(const Entry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Entry& e) {
  return out << e.type << e.number << ":\"" << e.text << '"';
}

std::vector<Entry> entriesOf(const msgList& list) {
  std::vector<Entry> entries;
  for (const MessageText* m = list.first(); m != nullptr; m = m->next) entries.push_back({m->type, m->number, m->text});
  return entries;
}

TEST(MsgListTest, AcceptedAndSkippedLines) {
  struct Case {
    const char* line;
    std::vector<Entry> expected;
  };
  const Case cases[] = {
      {"M,3,Need backup\n", {{'M', 3, "Need backup"}}},
      {"m,1,lower-case type\n", {{'M', 1, "lower-case type"}}},
      {"s,16,Highest number\r\n", {{'S', 16, "Highest number"}}},
      {"S,0,Number zero\n", {}},
      {"S,17,Number seventeen\n", {}},
      {"M,5\n", {}},                  // no comma after the number
      {"M,x,No number\n", {}},
      {"M;1,Second character\n", {}},
      {"X,1,Other type\n", {}},
      {";M,1,Comment\n", {}},
      {"#M,1,Comment\n", {}},
      {"M,1\n", {}},                  // shorter than five with its line end
      {"M,1,\n", {{'M', 1, ""}}},
      {"M,2,Commas, stay, in the text\n", {{'M', 2, "Commas, stay, in the text"}}},
      {"M,4x,text after junk\n", {{'M', 4, "text after junk"}}},
      {"M, 7,blank before the number\n", {{'M', 7, "blank before the number"}}},
      {"M,4294967297,Too large\n", {}},
      {"S,9,no line end", {{'S', 9, "no line end"}}},
      {"S,9,cut\rat the return\n", {{'S', 9, "cut"}}},
  };
  IdsTempDir dir;
  for (const Case& c : cases) {
    msgList list(dir.write("1234msg.txt", c.line));
    EXPECT_EQ(entriesOf(list), c.expected) << c.line;
    EXPECT_EQ(list.count, static_cast<int>(c.expected.size())) << c.line;
  }
}

TEST(MsgListTest, EntriesComeInReverseFileOrderDuplicatesIncluded) {
  IdsTempDir dir;
  msgList list(dir.write("1234msg.txt",
                         "; message texts\n"
                         "M,1,First\n"
                         "\n"
                         "S,2,Second\n"
                         "M,1,First again\n"));
  EXPECT_EQ(list.count, 3);
  EXPECT_EQ(entriesOf(list), (std::vector<Entry>{{'M', 1, "First again"}, {'S', 2, "Second"}, {'M', 1, "First"}}));
}

TEST(MsgListTest, LongLinesAreTakenInPiecesOf99) {
  IdsTempDir dir;
  // The rest of the first line starts like a line of its own.
  std::string first = "M,1," + std::string(95, 'a') + "S,2,rest of the long line\n";
  msgList list(dir.write("1234msg.txt", first + "M,3,after\n"));
  EXPECT_EQ(entriesOf(list), (std::vector<Entry>{{'M', 3, "after"}, {'S', 2, "rest of the long line"},
                                                 {'M', 1, std::string(95, 'a')}}));
}

TEST(MsgListTest, MissingFileGivesAnEmptyList) {
  IdsTempDir dir;
  msgList list(dir.file("absent.txt"));
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.first(), nullptr);
}

}  // namespace
}  // namespace zembrix
