#include "events/event_outputs.h"

#include <cstring>

#include "events/event_json.h"

namespace zembrix {

void EventFanOut::add(std::unique_ptr<EventOutput> output) {
  outputs_.push_back(std::move(output));
  droppedShown_.push_back(0);
}

void EventFanOut::publish(const TrackerEvent& event) {
  if (outputs_.empty()) return;
  const std::int64_t unixMs = unixMs_();
  const std::uint16_t systemId = systemId_();
  const std::string line = eventJsonLine(event, unixMs, systemId);
  const StampedEvent stamped{event, unixMs, systemId, line};
  for (const auto& output : outputs_) output->deliver(stamped);
}

void EventFanOut::addDropsTo(DecoderStateFigures& figures) const {
  for (const auto& output : outputs_) {
    if (std::strcmp(output->droppedField(), eventsDroppedField) == 0) {
      figures.eventsDropped = output->dropped();
    } else {
      figures.otherDrops.push_back({output->droppedField(), output->dropped()});
    }
  }
}

std::vector<std::string> EventFanOut::newDropNotices() {
  std::vector<std::string> notices;
  for (std::size_t i = 0; i < outputs_.size(); ++i) {
    std::uint64_t dropped = outputs_[i]->dropped();
    if (dropped == droppedShown_[i]) continue;
    droppedShown_[i] = dropped;
    notices.push_back(outputs_[i]->dropNotice(dropped));
  }
  return notices;
}

std::vector<std::string> EventFanOut::takeOutputNotices() {
  std::vector<std::string> notices;
  for (const auto& output : outputs_) {
    std::vector<std::string> taken = output->takeNotices();
    notices.insert(notices.end(), taken.begin(), taken.end());
  }
  return notices;
}

std::vector<std::string> EventFanOut::linkDownNotices() const {
  std::vector<std::string> notices;
  for (const auto& output : outputs_) {
    if (std::string notice = output->linkDownNotice(); !notice.empty()) notices.push_back(std::move(notice));
  }
  return notices;
}

std::vector<std::string> EventFanOut::close() {
  for (const auto& output : outputs_) output->finish();
  std::vector<std::string> notices = newDropNotices();
  outputs_.clear();
  droppedShown_.clear();
  return notices;
}

}  // namespace zembrix
