// What the web view shows, kept from the tracker's events alone: the channel
// table as on the screen, the last calls with their lengths, the site and the
// decoder's status. It lives on the thread that publishes the events; the
// server only ever sees its JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>

#include "events/event_outputs.h"

namespace zembrix {

class WebPicture {
 public:
  static constexpr std::size_t defaultCallsKept = 25;
  explicit WebPicture(std::size_t callsKept = defaultCallsKept) : callsKept_(callsKept) {}

  void apply(const StampedEvent& event);
  // The whole picture as one JSON object, newest call first.
  std::string json() const;
  // What changed since the last call, as one JSON object marked "changes":
  // the site and the decoder when they changed, the channels that changed and
  // the calls that began, ended or changed caller, each whole (a call is
  // known by its channel and start). A new site's picture comes whole.
  std::string takeChanges();

 private:
  struct Party {
    std::int64_t id = 0;
    std::string title;
    std::int64_t colour = 7;
    std::string afs;  // "" for a radio
  };
  struct Call {
    std::int64_t channel = 0;
    std::string kind;
    bool digital = false;
    bool emergency = false;
    bool patch = false;
    Party target;
    Party caller;
    std::int64_t id = 0;  // counts up in the order the calls began
    std::int64_t startMs = 0;
    std::optional<std::int64_t> durationMs;  // none while the call goes on
    std::string recording;  // its path in the recording folder, once recorded
    bool changed = false;  // since takeChanges() was last called
  };
  struct Channel {
    std::string frequency;
    bool control = false;
    std::optional<Call> call;
    bool changed = false;
  };

  void markChannel(std::optional<std::int64_t> number);
  void startSite(const TrackerEvent& event);
  void startCall(const TrackerEvent& event, std::int64_t unixMs);
  void changeCaller(const TrackerEvent& event);
  void endCall(const TrackerEvent& event);
  void takeRecording(const TrackerEvent& event);
  void takeDecoderState(const TrackerEvent& event);
  Channel& channel(const TrackerEvent& event);
  std::string channelJson(std::int64_t number, const Channel& channel) const;
  std::string siteJson() const;
  std::string decoderJson() const;

  std::size_t callsKept_;
  std::int64_t timeMs_ = 0;
  std::int64_t systemId_ = 0;
  std::string description_;
  std::string title_;
  std::int64_t quality_ = 0;
  std::int64_t mask_ = 0;
  bool maskDecided_ = false;
  std::string maskName_ = "?";
  std::int64_t dataLost_ = 0;
  std::optional<std::int64_t> followedChannel_;
  std::map<std::int64_t, Channel> channels_;
  std::deque<Call> calls_;  // newest first
  std::int64_t lastCallId_ = 0;

  // Since takeChanges() was last called.
  bool siteChanged_ = false;
  bool decoderChanged_ = false;
  bool newSite_ = false;
};

}  // namespace zembrix
