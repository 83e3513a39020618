#include "pipeline/recording_follower.h"

#include <algorithm>
#include <cmath>

#include "platform/common/settings.h"
#include "platform/pc/text_screen.h"

namespace zembrix {
namespace {
// As often as the main loop's periodic refresh at the most.
constexpr std::uint32_t refreshSeconds = 5;
}  // namespace

RecordingFollower::RecordingFollower(std::string folder, MaskMode maskMode, std::uint32_t startTime,
                                     AddressingMode addressing)
    : startTime_(startTime),
      now_(startTime),
      nowMs_(std::int64_t{startTime} * 1000),
      follower_(maskMode,
                SystemFollower::Links{[this] { return &receiver_; }, std::move(folder), [this] { return now_; },
                                      [this] { return nowMs_; }},
                addressing) {
  follower_.startPlaceholder();
}

RecordingFollower::~RecordingFollower() { follower_.destroySystem(); }

void RecordingFollower::sendEventsTo(EventSink* sink, std::function<void(DecoderStateFigures&)> addDrops) {
  events_ = sink;
  addDrops_ = std::move(addDrops);
  follower_.sendEventsTo(sink);
}

void RecordingFollower::accept(const TimedMessage& timed) {
  double seconds = std::max(0.0, timed.seconds);
  now_ = startTime_ + static_cast<std::uint32_t>(std::floor(seconds));
  nowMs_ = std::int64_t{startTime_} * 1000 + static_cast<std::int64_t>(std::floor(seconds * 1000));
  refreshEveryFewSeconds();
  follower_.accept(timed.message);
}

void RecordingFollower::finish() {
  follower_.flush();
  follower_.destroySystem();
}

// The main loop's periodic refresh of the system: sightings cleared, expired
// patches dropped, the bank codes shown.
void RecordingFollower::refreshEveryFewSeconds() {
  if (lastRefresh_ && now_ - *lastRefresh_ < refreshSeconds) return;
  lastRefresh_ = now_;
  follower_.refreshSystem();
  if (events_) publishDecoderState();
}

void RecordingFollower::publishDecoderState() {
  DecoderStateFigures figures = follower_.decoderState();
  if (addDrops_) addDrops_(figures);
  events_->publish(decoderStateEvent(figures));
}

std::optional<FollowedSystemSummary> RecordingFollower::summary() const {
  TrunkSys* current = system();
  if (!current) return std::nullopt;
  FollowedSystemSummary summary;
  summary.systemId = current->systemId;
  summary.siteConfirmed = dispatcher().currentSiteId().has_value();
  summary.description = current->description();
  summary.title = current->systemTitle();
  for (const frequencyAssignment& record : current->channelTable()) {
    summary.channels.push_back(record.lcn);
    if (record.state == ChannelState::control) summary.controlChannel = record.lcn;
  }
  summary.groups = current->groups().count();
  summary.radios = current->radios().count();
  summary.patches = current->patches().count();
  summary.messagesHandled = dispatcher().messageCount();
  summary.extendedAddressing = current->extendedAddressing;
  summary.unplacedMessages = dispatcher().unplacedMessages();
  return summary;
}

}  // namespace zembrix
