// Which channel the audio receiver listens to: in search mode the most
// important active call under the scan threshold, staying with a conversation
// while it goes on; in the hold modes whatever call the held group, patch,
// radio or pair of radios is in. Also the hold commands and their status text.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "ids/designation.h"
#include "system/frequency_assignment.h"

namespace zembrix {

class ChannelHost;
class Scanner;

enum class HoldMode : std::uint8_t { search = 0, group = 1, patch = 2, radio = 3, radioPair = 4 };

class CallFollower {
 public:
  using FindId = std::function<designation*(std::uint16_t id)>;

  struct Links {
    ChannelHost& host;  // the channel table, read at every use, and the scan threshold
    Scanner& scanner;
    std::function<bool()> followActiveOnly;  // park while the followed call is in hang time
    FindId findPatch;                        // created when missing
    FindId findGroup;                        // with the bank's own code
  };

  explicit CallFollower(Links links);

  // The periodic update's choice: followHeld in a hold mode, else followBest.
  // Both run the channel housekeeping on every record.
  void periodicStep();
  void followBest();
  void followHeld();
  void resumeSearch();
  void holdId(std::uint16_t id, bool isPatch);
  void holdChannel(frequencyAssignment& channel);
  void holdMonitored();
  void holdNextActive();
  void holdPreviousActive();
  // The IDs the ID prompt offers; 0 when there is none.
  std::uint16_t heldGroupId() const;
  std::uint32_t heldRadioId() const;
  // Tunes the receiver to the channel, or parks it for none, and moves the "*"
  // to the channel's row. The channel tuned already costs nothing.
  void tune(frequencyAssignment* channel);
  // Learning a channel moves the records after it up a slot: the receiver's
  // tuned command and the "*" go with the channel it is tuned to.
  void keepTunedAcross(const std::function<void()>& moveRecords);

  HoldMode holdMode = HoldMode::search;
  designation* held = nullptr;
  designation* heldPartner = nullptr;
  designation* followedTarget = nullptr;
  designation* followedSource = nullptr;
  std::uint8_t followedPriority = neverFollowedPriority;

 private:
  std::span<frequencyAssignment> channels() const;
  frequencyAssignment* conversationChannel();
  bool heldIsOn(const frequencyAssignment& channel) const;
  void listenTo(frequencyAssignment& channel);
  frequencyAssignment* firstMonitored() const;
  void holdActive(int direction);
  void showHoldingGroupOrPatch();
  frequencyAssignment* tunedChannel() const;

  Links links_;
  // Whether the tuned channel got a "*": one without a command gets none.
  bool markerShown_ = false;
};

}  // namespace zembrix
