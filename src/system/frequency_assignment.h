// One channel of the followed system: its number and frequency text, the call on
// it now with its parties, flags, priority and colours, the timers that end the
// call when the control channel stops assigning it, its screen row, and the
// command that tunes the audio receiver to it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "ids/designation.h"
#include "scanner/tune_command.h"

namespace zembrix {

enum class ChannelState : std::uint8_t { idle = 0, control = 1, active = 3, hang = 4 };

inline constexpr std::uint8_t idlePriority = 99;
inline constexpr std::uint8_t neverFollowedPriority = 100;
inline constexpr std::uint16_t noSecondNumber = 0xFFFF;
inline constexpr std::uint16_t noCallFlags = 0xFFFF;

class frequencyAssignment {
 public:
  static constexpr int labelSize = 13;
  static constexpr int flagCount = 3;
  static constexpr int frequencyTextLength = 8;

  frequencyAssignment();
  virtual ~frequencyAssignment() = default;
  // Moving keeps the parties with the call: the channel table shifts records
  // down a row when it learns a channel.
  frequencyAssignment(frequencyAssignment&&) noexcept = default;
  frequencyAssignment& operator=(frequencyAssignment&&) noexcept = default;
  frequencyAssignment(const frequencyAssignment&) = delete;
  frequencyAssignment& operator=(const frequencyAssignment&) = delete;

  // frequencyText null: the channel plan's text for the number.
  void init(int index, std::uint16_t channelNumber, std::uint16_t second, const char* frequencyText, char plan);
  void clear();
  // Redraws the row, and sounds the alert tone when an active call's colours ask for one.
  void draw();
  void tick();
  void refresh();
  void release();
  void markControlChannel();
  // kind 'G' (group or patch first, caller second) or 'I' (two radios); a
  // second party may be null. Kind ' ' is fatal.
  void setMaxType(char kind, designation* first, designation* second);
  void updatePriorityAndColours();
  // Whether d was a party.
  bool removeParty(designation* d);
  void repickParties();
  // The periodic update's visit: timers, the row when it changed, then the
  // receiver and refresh marks are cleared for the next round.
  void housekeeping();

  int partyPositions() const { return maxRadios + maxGroups; }
  designation* party(int position) const { return parties ? parties[position] : nullptr; }
  bool hasTuneCommand() const { return !tuneCommand.empty(); }
  // The label from its flags on, as the receiver builds its command from it.
  std::string_view frequencyText() const;

  std::int32_t maxRadios;
  std::int32_t maxGroups;
  std::int32_t radioCount;
  std::int32_t groupCount;
  char callKind;
  bool everActive;
  std::unique_ptr<designation*[]> parties;
  designation* source;
  designation* target;
  std::uint32_t lastActivity;
  bool refreshed;
  bool needsRedraw;
  std::uint16_t screenColumn;
  std::uint16_t screenRow;
  std::uint16_t callFlags;
  std::uint16_t lcn;
  std::uint16_t secondNumber;
  std::uint8_t callPriority;
  ChannelState state;
  bool monitored;
  std::uint16_t targetColour;
  std::uint16_t sourceColour;
  std::uint16_t callColour;
  std::uint32_t activityCount;
  char label[labelSize];
  TuneCommand tuneCommand;

 private:
  void resetFields();
  void startCall(char kind, designation* first, designation* second);
  bool placeParty(int position, designation* d);
  int positionOf(const designation* d) const;
  void count(const designation* d);
  void uncount(const designation* d);
  void markCallUsage();
  void soundAlert();
};

// Priority 0 of a record stands for the one the settings give new IDs.
std::uint8_t effectivePriority(const designation& d);

// Takes d off the first channel in table order that has it.
bool dissociate(std::span<frequencyAssignment> channels, designation* d);

}  // namespace zembrix
