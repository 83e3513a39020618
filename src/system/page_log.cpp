#include "system/page_log.h"

#include <cerrno>
#include <cstring>

#include "platform/common/notices.h"

namespace zembrix {

PageLog::PageLog(const std::string& fileName) : fileName_(fileName) {}

PageLog::~PageLog() {
  if (file_) std::fclose(file_);
}

bool PageLog::open() {
  if (file_) return true;
  file_ = std::fopen(fileName_.c_str(), "a");
  if (!file_) {
    showFailureOnce("Page Log Open Failed: " + fileName_);
    return false;
  }
  // Unbuffered, so that a write that fails part way tells how far it got.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  return true;
}

void PageLog::append(std::string_view line) {
  if (!open()) return;
  // A line a full disk cut short is ended first, so this one is not glued to it.
  std::string text = atLineStart_ ? std::string(line) : "\n" + std::string(line);
  std::size_t done = std::fwrite(text.data(), 1, text.size(), file_);
  if (done > 0) atLineStart_ = text[done - 1] == '\n';
  bool written = done == text.size();
  std::clearerr(file_);
  if (!written) showFailureOnce("Page log " + fileName_ + " write failed");
}

void PageLog::showFailureOnce(const std::string& what) {
  if (failureShown_) return;
  failureShown_ = true;
  postNotice(what + ": " + std::strerror(errno));
}

}  // namespace zembrix
