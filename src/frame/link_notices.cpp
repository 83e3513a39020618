#include "frame/link_notices.h"

#include <string>

#include "events/event_outputs.h"
#include "platform/common/notices.h"
#include "scanner/scanner.h"

namespace zembrix {

void repeatLinksDown(const Scanner* receiver, const EventFanOut& events) {
  if (receiver) {
    if (std::string notice = receiver->linkDownNotice(); !notice.empty()) postNotice(std::move(notice));
  }
  for (std::string& notice : events.linkDownNotices()) postNotice(std::move(notice));
}

}  // namespace zembrix
