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
      dispatcher_(nullptr, [this](std::uint16_t siteId) { return makeSystem(siteId); }),
      holdBack_(maskMode, [this](const ControlMessage& message) { dispatcher_.dispatch(message); }) {
  dispatcher_.start(makeSystem(placeholderSystemId));
}

RecordingFollower::~RecordingFollower() { dispatcher_.destroySystem(); }

std::unique_ptr<DispatchedSystem> RecordingFollower::makeSystem(std::uint16_t systemId) {
  SystemClocks clocks{[this] { return now_; }, [this] { return dispatcher_.messageCount(); }};
  return std::make_unique<TrunkSys>(systemId, &receiver_, decoderLabelFor(settings().bitRate), std::move(clocks),
                                    lastAffiliation_, folder_);
}

void RecordingFollower::accept(const TimedMessage& timed) {
  now_ = startTime_ + static_cast<std::uint32_t>(std::max(0.0, std::floor(timed.seconds)));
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
