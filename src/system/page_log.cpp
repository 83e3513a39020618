#include "system/page_log.h"

#include <cerrno>
#include <cstring>

#include "platform/notices.h"

namespace zembrix {

PageLog::PageLog(const std::string& fileName) : fileName_(fileName) {}

PageLog::~PageLog() {
  if (file_) std::fclose(file_);
}

bool PageLog::open() {
  if (file_) return true;
  file_ = std::fopen(fileName_.c_str(), "a");
  if (!file_) showFailureOnce("Page Log Open Failed: " + fileName_);
  return file_ != nullptr;
}

void PageLog::append(std::string_view line) {
  if (!open()) return;
  bool written = std::fwrite(line.data(), 1, line.size(), file_) == line.size() && std::fflush(file_) == 0;
  if (!written) showFailureOnce("Page log " + fileName_ + " write failed");
}

void PageLog::showFailureOnce(const std::string& what) {
  if (failureShown_) return;
  failureShown_ = true;
  postNotice(what + ": " + std::strerror(errno));
}

}  // namespace zembrix
