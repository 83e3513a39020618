#include "system/page_log.h"

#include <cerrno>
#include <cstring>

#include "platform/fatal.h"
#include "platform/notices.h"

namespace zembrix {

PageLog::PageLog(const std::string& fileName) : fileName_(fileName), file_(std::fopen(fileName.c_str(), "a")) {
  if (file_ == nullptr) fatal("Page Log Open Failed", fileName + ": " + std::strerror(errno));
}

PageLog::~PageLog() { std::fclose(file_); }

void PageLog::append(std::string_view line) {
  bool written = std::fwrite(line.data(), 1, line.size(), file_) == line.size() && std::fflush(file_) == 0;
  if (written || failureShown_) return;
  failureShown_ = true;
  postNotice("Page log " + fileName_ + " write failed: " + std::strerror(errno));
}

}  // namespace zembrix
