// Cuts the followed system's calls into recordings, one file per
// transmission (or per call, transmissions of one target joined within a
// hang time), from the channel table's call_start, caller_change, call_end
// and followed_call events. Audio comes per channel, from a demodulator of
// each channel, or as the followed receiver's one feed, which belongs to
// whatever call the receiver is tuned to. Writing happens on a thread of its
// own: neither the events nor the audio ever wait for the disk.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "events/event_outputs.h"
#include "record/record_choice.h"
#include "record/recorded_call.h"
#include "record/recording_writer.h"

namespace zembrix {

struct CallRecorderOptions {
  RecordingWriterOptions files;
  // A transmission of the same target starting within this time of the last
  // one's end goes on in the same file; 0: one file per transmission.
  std::int64_t joinMs = 0;
  std::string allow = "*";  // see RecordChoice
  std::string deny;
};

// What the ID files say of a call's target.
struct RecordTarget {
  bool flagged = false;                      // the ID's record flag
  std::vector<std::uint32_t> patchedGroups;  // a patch's member groups
};
using TargetLookup = std::function<RecordTarget(TargetKind kind, std::uint32_t id)>;

inline constexpr const char* recordDroppedField = "record_dropped";

class CallRecorder : public EventOutput {
 public:
  using Finished = std::function<void(const RecordedCall&)>;

  explicit CallRecorder(CallRecorderOptions options, TargetLookup lookup = {});
  ~CallRecorder() override;

  // 48 kHz signed 16-bit mono heard on the channel (its LCN). Any thread.
  void audio(std::uint16_t channel, std::span<const std::int16_t> samples);
  // The followed receiver's audio, for the channel it is tuned to. Any thread.
  void followedAudio(std::span<const std::int16_t> samples);

  // Called on the main loop's thread with each finished recording.
  void onRecorded(Finished callback);
  // Where the call_recorded events go; null: nowhere.
  void publishTo(EventSink* events);
  // The recordings finished since the last call go to the callbacks and the events.
  void handOnFinished();
  // The open recordings end now, at the last event's time, and are handed on
  // once written: nothing will end them otherwise.
  void closeAll();
  // Returns once everything handed over so far is written (for tests and the exit).
  void waitUntilWritten();

  void deliver(const StampedEvent& event) override;
  std::uint64_t dropped() const override { return writer_.dropped(); }
  const char* droppedField() const override { return recordDroppedField; }
  std::string dropNotice(std::uint64_t dropped) const override;
  std::vector<std::string> takeNotices() override;
  void finish() override;

 private:
  struct Caller {
    std::uint32_t id;
    std::string title;
  };
  struct Call {
    TargetKind kind = 'G';
    std::uint32_t target = 0;
    std::string title;
    bool emergency = false;
    std::int64_t frequencyHz = 0;
    std::string system;
    std::int64_t startMs = 0;
    std::vector<Caller> callers;
    bool wanted = false;
    std::vector<std::uint32_t> patchedGroups;
  };
  struct Recording {
    std::uint64_t id = 0;
    Call call;
    std::int64_t startMs = 0;
    std::size_t samples = 0;
    bool followedFeed = false;
    std::int64_t endedMs = 0;  // while waiting to be joined
    std::vector<RecordedCall::Source> sources;
  };

  void feed(std::uint16_t channel, std::span<const std::int16_t> samples, bool followedFeed);
  Recording* recordingFor(std::uint16_t channel, bool followedFeed);
  void callStarted(const StampedEvent& event);
  void callerChanged(const StampedEvent& event);
  void callEnded(std::uint16_t channel, std::int64_t nowMs);
  void followedMoved(std::uint16_t channel, std::int64_t nowMs);
  void closeJoinableBefore(std::int64_t nowMs);
  void addSource(Recording& recording, const Caller& caller);
  void close(Recording& recording, std::int64_t endMs);
  RecordedCall metadataOf(const Recording& recording, std::int64_t endMs) const;

  CallRecorderOptions options_;
  TargetLookup lookup_;
  RecordChoice choice_;
  std::shared_ptr<OutputNotices> notices_;
  RecordingWriter writer_;

  std::mutex mutex_;
  std::map<std::uint16_t, Call> calls_;
  std::map<std::uint16_t, Recording> recordings_;
  std::vector<Recording> joinable_;
  std::uint16_t followedChannel_ = 0;
  std::int64_t followedSinceMs_ = 0;
  std::int64_t lastEventMs_ = 0;
  std::uint64_t nextId_ = 1;

  // The main loop's own.
  EventSink* events_ = nullptr;
  std::vector<Finished> finished_;
};

// An event's channel frequency, "852.0125" in MHz, in Hz; a channel known
// only by its number ("0x002") has none: 0.
std::int64_t frequencyHzOf(const std::string& text);

// A recording's path as told: inside the recording folder.
std::string underFolder(const std::string& path, const std::string& folder);

// The call_recorded event of a finished recording.
TrackerEvent callRecordedEvent(const RecordedCall& call, const std::string& folder);

}  // namespace zembrix
