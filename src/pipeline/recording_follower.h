// The followed system of a decoded recording, without a terminal: the
// messages pass the mask hold-back to the dispatcher, whose systems read and
// write their files in one folder and draw on the screen grid, as in the
// tracker. `now` is the recording's start time plus the message's time in the
// recording, so a recording gives the same files however fast it is read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/audio_decoding.h"
#include "pipeline/system_follower.h"
#include "scanner/scanner.h"
#include "system/trunk_sys.h"

namespace zembrix {

// What the current system holds, in the operator's words.
struct FollowedSystemSummary {
  std::uint16_t systemId = 0;
  bool siteConfirmed = false;  // else the start-up placeholder
  std::string description;
  std::string title;
  std::vector<std::uint16_t> channels;  // in table order
  std::optional<std::uint16_t> controlChannel;
  std::size_t groups = 0;
  std::size_t radios = 0;
  std::size_t patches = 0;
  std::uint32_t messagesHandled = 0;  // by the dispatcher, since the start
  bool extendedAddressing = false;
  std::uint32_t unplacedMessages = 0;
};

class RecordingFollower {
 public:
  // The placeholder system is made at once, as at the main loop's entry.
  RecordingFollower(std::string folder, MaskMode maskMode, std::uint32_t startTime,
                    AddressingMode addressing = AddressingMode::automatic);
  RecordingFollower(const RecordingFollower&) = delete;
  RecordingFollower& operator=(const RecordingFollower&) = delete;
  ~RecordingFollower();

  // From here on every event of the followed systems goes to sink (null: none);
  // addDrops puts the counts the sink's outputs could not take into each decoder-state event.
  void sendEventsTo(EventSink* sink, std::function<void(DecoderStateFigures&)> addDrops = {});

  void accept(const TimedMessage& timed);
  // The input ended: the messages held back go on, then the current system is
  // destroyed, which saves its files.
  void finish();

  // None once finished.
  std::optional<FollowedSystemSummary> summary() const;
  const MaskHoldBack& holdBack() const { return follower_.holdBack(); }
  const AddressingHoldBack& addressing() const { return follower_.addressing(); }
  const Dispatcher& dispatcher() const { return follower_.dispatcher(); }
  TrunkSys* system() const { return follower_.system(); }
  std::uint32_t now() const { return now_; }
  // now to the millisecond: the recording's start plus the message's time in it.
  std::int64_t nowMs() const { return nowMs_; }

 private:
  void refreshEveryFewSeconds();
  void publishDecoderState();

  std::uint32_t startTime_;
  std::uint32_t now_;
  std::int64_t nowMs_;
  EventSink* events_ = nullptr;
  std::function<void(DecoderStateFigures&)> addDrops_;
  std::optional<std::uint32_t> lastRefresh_;
  NOSCANNER receiver_;
  SystemFollower follower_;
};

}  // namespace zembrix
