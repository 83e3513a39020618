// The page log: one line per logged event, appended for as long as the system
// object lives. The file is made by the first line, so a system that logs
// nothing leaves none behind.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace zembrix {

class PageLog {
 public:
  explicit PageLog(const std::string& fileName);
  ~PageLog();
  PageLog(const PageLog&) = delete;
  PageLog& operator=(const PageLog&) = delete;

  // Written through at once, so a line logged is on disk whatever ends the
  // program. A file that cannot be opened or written is shown once on the
  // response row; the next line tries again, and a line a failed write cut
  // short is ended before the next one.
  void append(std::string_view line);

 private:
  bool open();
  void showFailureOnce(const std::string& what);

  std::string fileName_;
  std::FILE* file_ = nullptr;
  bool failureShown_ = false;
  bool atLineStart_ = true;
};

}  // namespace zembrix
