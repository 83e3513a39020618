#include "pipeline/system_follower.h"

#include <utility>

#include "platform/common/settings.h"

namespace zembrix {

SystemFollower::SystemFollower(MaskMode maskMode, Links links, AddressingMode addressing)
    : links_(std::move(links)),
      dispatcher_(nullptr, [this](std::uint16_t siteId, bool extended) { return makeSiteSystem(siteId, extended); }),
      addressing_(addressing, [this](const ControlMessage& message) { dispatch(message); }),
      holdBack_(maskMode, [this](const ControlMessage& message) { addressing_.accept(message); }) {}

void SystemFollower::startPlaceholder() { dispatcher_.start(makeSystem(placeholderSystemId)); }

void SystemFollower::sendEventsTo(EventSink* sink) {
  events_ = sink;
  watcher_ = sink ? std::make_unique<SystemEventWatcher>(*sink, links_.nowMs) : nullptr;
  if (TrunkSys* current = system(); current && dispatcher_.currentSiteId()) current->setEventSink(sink);
}

std::unique_ptr<DispatchedSystem> SystemFollower::makeSystem(std::uint16_t systemId, bool extended) {
  SystemClocks clocks{links_.now, [this] { return dispatcher_.messageCount(); }};
  return std::make_unique<TrunkSys>(systemId, links_.receiver(), decoderLabelFor(settings().bitRate),
                                    std::move(clocks), lastAffiliation_, links_.folder, links_.optionsApplied,
                                    extended);
}

// The placeholder tells no events: its ID and what it gathers are not a site's.
std::unique_ptr<DispatchedSystem> SystemFollower::makeSiteSystem(std::uint16_t systemId, bool extended) {
  if (watcher_) watcher_->endOpenCalls(callEndReason::siteChange);
  std::unique_ptr<DispatchedSystem> system = makeSystem(systemId, extended);
  static_cast<TrunkSys*>(system.get())->setEventSink(events_);
  siteSystemMade_ = true;
  return system;
}

void SystemFollower::dispatch(const ControlMessage& message) {
  dispatcher_.dispatch(message);
  if (watcher_) watcher_->look(system(), dispatcher_.currentSiteId().has_value());
  // Told once the dispatcher holds the new system, so the menus see it and not the one that went.
  if (std::exchange(siteSystemMade_, false) && links_.systemReplaced) links_.systemReplaced();
}

void SystemFollower::flush() {
  holdBack_.flush();
  addressing_.flush();
  if (watcher_) watcher_->endOpenCalls(callEndReason::inputEnd);
}

void SystemFollower::destroySystem() {
  if (watcher_) watcher_->endOpenCalls(callEndReason::programEnd);
  dispatcher_.destroySystem();
}

void SystemFollower::refreshSystem() {
  if (TrunkSys* current = system()) current->refreshBetweenUpdates();
}

DecoderStateFigures SystemFollower::decoderState() const {
  DecoderStateFigures figures;
  figures.goodMessages = dispatcher_.messageCount();
  figures.badMessages = dispatcher_.badMessages();
  figures.mask = holdBack_.mask();
  figures.maskDecided = holdBack_.maskDecided();
  figures.extendedAddressing = addressing_.extended();
  figures.addressingDecided = addressing_.decided();
  figures.unplacedMessages = dispatcher_.unplacedMessages();
  return figures;
}

}  // namespace zembrix
