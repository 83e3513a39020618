#include "system/page_log.h"

#include <cerrno>
#include <cstring>

#include "platform/fatal.h"
#include "platform/notices.h"

namespace zembrix {

PageLog::PageLog(const std::string& fileName) : fileName_(fileName), file_(std::fopen(fileName.c_str(), "a")) {
  if (file_ == nullptr) fatal("Page Log Open Failed", fileName + ": " + std::strerror(errno));
  // Unbuffered, so that a write that fails part way tells how far it got.
  std::setvbuf(file_, nullptr, _IONBF, 0);
}

PageLog::~PageLog() { std::fclose(file_); }

void PageLog::append(std::string_view line) {
  // A line a full disk cut short is ended first, so this one is not glued to it.
  std::string text = atLineStart_ ? std::string(line) : "\n" + std::string(line);
  std::size_t done = std::fwrite(text.data(), 1, text.size(), file_);
  if (done > 0) atLineStart_ = text[done - 1] == '\n';
  bool written = done == text.size();
  std::clearerr(file_);
  if (written || failureShown_) return;
  failureShown_ = true;
  postNotice("Page log " + fileName_ + " write failed: " + std::strerror(errno));
}

}  // namespace zembrix
