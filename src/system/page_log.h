// The page log: one line per logged event, appended for as long as the system
// object lives. Opening it creates it.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace zembrix {

class PageLog {
 public:
  // Fatal when the file cannot be opened for appending.
  explicit PageLog(const std::string& fileName);
  ~PageLog();
  PageLog(const PageLog&) = delete;
  PageLog& operator=(const PageLog&) = delete;

  // Written through at once, so a line logged is on disk whatever ends the
  // program. A failed write is shown once on the response row, and a line it
  // cut short is ended before the next one.
  void append(std::string_view line);

 private:
  std::string fileName_;
  std::FILE* file_;
  bool failureShown_ = false;
  bool atLineStart_ = true;
};

}  // namespace zembrix
