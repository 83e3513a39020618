// An event sink beside a recording's follower: each event with the seconds
// of the recording and the site current when it was told, as the outputs
// stamp it.
#pragma once

#include <cstdint>
#include <vector>

#include "doubles/recording_event_sink.h"
#include "pipeline/recording_follower.h"

namespace zembrix::testing {

class FollowerEventSink : public RecordingEventSink {
 public:
  FollowerEventSink(const RecordingFollower*& follower, std::uint32_t startTime)
      : follower_(follower), startTime_(startTime) {}
  void publish(const TrackerEvent& event) override {
    RecordingEventSink::publish(event);
    seconds.push_back(follower_->now() - startTime_);
    sites.push_back(follower_->dispatcher().currentSiteId().value_or(0));
  }
  std::vector<std::uint32_t> seconds;
  std::vector<std::uint16_t> sites;

 private:
  const RecordingFollower*& follower_;
  std::uint32_t startTime_;
};

}  // namespace zembrix::testing
