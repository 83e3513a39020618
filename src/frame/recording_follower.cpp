#include "frame/recording_follower.h"

#include <algorithm>
#include <cmath>

#include "platform/settings.h"
#include "platform/text_screen.h"

namespace zembrix {
namespace {
// As often as the main loop's periodic refresh at the most.
constexpr std::uint32_t refreshSeconds = 5;
}  // namespace

RecordingFollower::RecordingFollower(std::string folder, MaskMode maskMode, std::uint32_t startTime)
    : folder_(std::move(folder)),
      startTime_(startTime),
      now_(startTime),
      nowMs_(std::int64_t{startTime} * 1000),
      dispatcher_(nullptr, [this](std::uint16_t siteId) { return makeSiteSystem(siteId); }),
      holdBack_(maskMode, [this](const ControlMessage& message) { dispatch(message); }) {
  dispatcher_.start(makeSystem(placeholderSystemId));
}

RecordingFollower::~RecordingFollower() { dispatcher_.destroySystem(); }

std::unique_ptr<DispatchedSystem> RecordingFollower::makeSystem(std::uint16_t systemId) {
  SystemClocks clocks{[this] { return now_; }, [this] { return dispatcher_.messageCount(); }};
  return std::make_unique<TrunkSys>(systemId, &receiver_, decoderLabelFor(settings().bitRate), std::move(clocks),
                                    lastAffiliation_, folder_);
}

// The placeholder tells no events: its ID and what it gathers are not a site's.
std::unique_ptr<DispatchedSystem> RecordingFollower::makeSiteSystem(std::uint16_t systemId) {
  std::unique_ptr<DispatchedSystem> system = makeSystem(systemId);
  static_cast<TrunkSys*>(system.get())->setEventSink(events_);
  return system;
}

void RecordingFollower::sendEventsTo(EventSink* sink, std::function<std::uint64_t()> eventsDropped) {
  events_ = sink;
  eventsDropped_ = std::move(eventsDropped);
  watcher_ = sink ? std::make_unique<SystemEventWatcher>(*sink, [this] { return nowMs_; }) : nullptr;
  if (TrunkSys* current = system(); current && dispatcher_.currentSiteId()) current->setEventSink(sink);
}

void RecordingFollower::dispatch(const ControlMessage& message) {
  dispatcher_.dispatch(message);
  if (watcher_) watcher_->look(system(), dispatcher_.currentSiteId().has_value());
}

void RecordingFollower::accept(const TimedMessage& timed) {
  double seconds = std::max(0.0, timed.seconds);
  now_ = startTime_ + static_cast<std::uint32_t>(std::floor(seconds));
  nowMs_ = std::int64_t{startTime_} * 1000 + static_cast<std::int64_t>(std::floor(seconds * 1000));
  refreshEveryFewSeconds();
  holdBack_.accept(timed.message);
}

void RecordingFollower::finish() {
  holdBack_.flush();
  dispatcher_.destroySystem();
}

// The main loop's periodic refresh of the system: sightings cleared, expired
// patches dropped, the bank codes shown.
void RecordingFollower::refreshEveryFewSeconds() {
  if (lastRefresh_ && now_ - *lastRefresh_ < refreshSeconds) return;
  lastRefresh_ = now_;
  if (TrunkSys* current = system()) current->refreshBetweenUpdates();
  if (events_) publishDecoderState();
}

void RecordingFollower::publishDecoderState() {
  DecoderStateFigures figures;
  figures.goodMessages = dispatcher_.messageCount();
  figures.badMessages = dispatcher_.badMessages();
  figures.mask = holdBack_.mask();
  figures.maskDecided = holdBack_.maskDecided();
  figures.eventsDropped = eventsDropped_ ? eventsDropped_() : 0;
  events_->publish(decoderStateEvent(figures));
}

std::optional<FollowedSystemSummary> RecordingFollower::summary() const {
  TrunkSys* current = system();
  if (!current) return std::nullopt;
  FollowedSystemSummary summary;
  summary.systemId = current->systemId;
  summary.siteConfirmed = dispatcher_.currentSiteId().has_value();
  summary.description = current->description();
  summary.title = current->systemTitle();
  for (const frequencyAssignment& record : current->channelTable()) {
    summary.channels.push_back(record.lcn);
    if (record.state == ChannelState::control) summary.controlChannel = record.lcn;
  }
  summary.groups = current->groups().count();
  summary.radios = current->radios().count();
  summary.patches = current->patches().count();
  return summary;
}

}  // namespace zembrix
