// Comma-separated lists as spreadsheets and other programs write them: quoted
// fields with commas, doubled quotes and line breaks in them, a byte-order
// mark, CRLF or LF line ends.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zembrix {

struct CsvRow {
  int line = 0;  // where the row starts, from 1
  std::vector<std::string> fields;
};

struct CsvProblem {
  int line = 0;
  std::string why;
};

struct CsvText {
  std::vector<CsvRow> rows;  // blank lines left out
  std::vector<CsvProblem> problems;
};

CsvText readCsv(std::string_view text);

// The field as it goes into a line: quoted when it holds a comma, a quote, a
// line break or blanks at its ends.
std::string csvField(std::string_view value);
std::string csvLine(const std::vector<std::string>& fields);

}  // namespace zembrix
