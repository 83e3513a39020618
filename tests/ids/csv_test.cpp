#include "ids/csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zembrix {
namespace {

using Fields = std::vector<std::string>;

TEST(CsvTest, QuotesCommasLineEndsAndTheByteOrderMarkReadRight) {
  CsvText csv = readCsv(
      "\xEF\xBB\xBF"
      "Decimal,Alpha Tag\r\n"
      "586,\"Fire, Main\"\r\n"
      "\r\n"
      "161,\"Law \"\"Tac\"\" 1\"\n"
      "544,\"two\nlines\",\n"
      "1,\"\",x,");
  ASSERT_TRUE(csv.problems.empty());
  ASSERT_EQ(csv.rows.size(), 5u);
  const std::vector<std::pair<int, Fields>> expected = {
      {1, {"Decimal", "Alpha Tag"}}, {2, {"586", "Fire, Main"}},      {4, {"161", "Law \"Tac\" 1"}},
      {5, {"544", "two\nlines", ""}}, {7, {"1", "", "x", ""}},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(csv.rows[i].line, expected[i].first) << i;
    EXPECT_EQ(csv.rows[i].fields, expected[i].second) << i;
  }
}

TEST(CsvTest, ARowThatCannotBeReadIsToldByItsLineAndTheRestIsRead) {
  CsvText csv = readCsv("1,a\n2,\"b\"c,d\n3,c\n4,\"open\n5,e\n");
  ASSERT_EQ(csv.problems.size(), 2u);
  EXPECT_EQ(csv.problems[0].line, 2);
  EXPECT_EQ(csv.problems[0].why, "text after a closing quote");
  EXPECT_EQ(csv.problems[1].line, 4);
  EXPECT_EQ(csv.problems[1].why, "a quote opened on line 4 is never closed");
  ASSERT_EQ(csv.rows.size(), 2u);
  EXPECT_EQ(csv.rows[1].fields, (Fields{"3", "c"}));
}

TEST(CsvTest, FieldsAreQuotedOnlyWhereTheyMustBeAndReadBackTheSame) {
  const Fields fields{"586", "Fire, Main", "Law \"Tac\"", " padded ", "", "two\nlines"};
  std::string line = csvLine(fields);
  EXPECT_EQ(line, "586,\"Fire, Main\",\"Law \"\"Tac\"\"\",\" padded \",,\"two\nlines\"\n");
  CsvText csv = readCsv(line);
  ASSERT_EQ(csv.rows.size(), 1u);
  EXPECT_EQ(csv.rows[0].fields, fields);
}

}  // namespace
}  // namespace zembrix
