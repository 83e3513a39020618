#include "platform/common/notices.h"

#include <mutex>

namespace zembrix {
namespace {
std::mutex noticesMutex;
std::vector<std::string> pending;
}  // namespace

void postNotice(std::string text) {
  std::lock_guard lock(noticesMutex);
  pending.push_back(std::move(text));
}

std::vector<std::string> takeNotices() {
  std::lock_guard lock(noticesMutex);
  std::vector<std::string> taken;
  taken.swap(pending);
  return taken;
}

}  // namespace zembrix
