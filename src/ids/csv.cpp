#include "ids/csv.h"

namespace zembrix {

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

bool isBlankRow(const CsvRow& row) { return row.fields.size() == 1 && row.fields[0].empty(); }

// One row from `at`; false with the reason when it cannot be read, `at` then
// past the row's line.
class RowReader {
 public:
  RowReader(std::string_view text, std::size_t& at, int& line) : text_(text), at_(at), line_(line) {}

  bool read(CsvRow& row, std::string& why) {
    row.line = line_;
    std::string field;
    while (at_ < text_.size()) {
      char c = text_[at_];
      if (c == '"' && field.empty() && !quotedBefore_) {
        if (!readQuoted(field, why)) return skipLine();
        continue;
      }
      if (quotedBefore_ && c != ',' && c != '\r' && c != '\n') {
        why = "text after a closing quote";
        return skipLine();
      }
      ++at_;
      if (c == ',') {
        endField(row, field);
      } else if (c == '\n' || (c == '\r' && atLineFeed())) {
        if (c == '\r') ++at_;
        ++line_;
        break;
      } else {
        field += c;
      }
    }
    endField(row, field);
    return true;
  }

 private:
  bool atLineFeed() const { return at_ < text_.size() && text_[at_] == '\n'; }

  void endField(CsvRow& row, std::string& field) {
    row.fields.push_back(std::move(field));
    field.clear();
    quotedBefore_ = false;
  }

  bool readQuoted(std::string& field, std::string& why) {
    const int opened = line_;
    ++at_;
    while (at_ < text_.size()) {
      char c = text_[at_++];
      if (c == '"') {
        if (at_ < text_.size() && text_[at_] == '"') {
          field += '"';
          ++at_;
          continue;
        }
        quotedBefore_ = true;
        return true;
      }
      if (c == '\n') ++line_;
      field += c;
    }
    why = "a quote opened on line " + std::to_string(opened) + " is never closed";
    return false;
  }

  bool skipLine() {
    while (at_ < text_.size() && text_[at_] != '\n') ++at_;
    if (at_ < text_.size()) {
      ++at_;
      ++line_;
    }
    return false;
  }

  std::string_view text_;
  std::size_t& at_;
  int& line_;
  bool quotedBefore_ = false;
};

}  // namespace

CsvText readCsv(std::string_view text) {
  if (text.starts_with(byteOrderMark)) text.remove_prefix(byteOrderMark.size());
  CsvText csv;
  std::size_t at = 0;
  int line = 1;
  while (at < text.size()) {
    CsvRow row;
    std::string why;
    if (!RowReader(text, at, line).read(row, why)) {
      csv.problems.push_back({row.line, why});
      continue;
    }
    if (!isBlankRow(row)) csv.rows.push_back(std::move(row));
  }
  return csv;
}

std::string csvField(std::string_view value) {
  bool quoted = value.find_first_of(",\"\r\n") != std::string_view::npos ||
                (!value.empty() && (value.front() == ' ' || value.back() == ' '));
  if (!quoted) return std::string(value);
  std::string field = "\"";
  for (char c : value) {
    if (c == '"') field += '"';
    field += c;
  }
  return field + "\"";
}

std::string csvLine(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += ',';
    line += csvField(fields[i]);
  }
  return line + "\n";
}

}  // namespace zembrix
