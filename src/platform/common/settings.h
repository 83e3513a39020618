// Program-wide settings, fixed at start-up except where noted.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace zembrix {

// How an EDACS group ID splits into agency, fleet and subfleet (TRACKAFS).
struct AfsSplit {
  int agencyBits = 4;
  int fleetBits = 4;
  int subfleetBits = 3;
  int totalBits() const { return agencyBits + fleetBits + subfleetBits; }
};

struct Settings {
  int bitRate = 9600;
  // Time measured in good control-channel messages.
  int messagesPerSecond = 66;
  int activeTimeout = 33;
  int hangTime = 132;  // the operator's Delay toggle sets 0 or back

  bool emergencyProcessing = true;
  bool type2Lurk = false;
  bool trackDigital = false;
  bool filterLog = false;
  int newRadioPriority = 51;
  int newGroupPriority = 0;

  std::uint16_t backgroundColour = 0;
  std::uint16_t quietColour = 2;
  std::uint16_t normalColour = 7;
  std::uint16_t activeColour = 10;
  std::uint16_t warnColour = 14;
  std::uint16_t errorColour = 12;

  std::string scanTypeEnv;

  // Shared with the slicer's interrupt handler; the operator may change both.
  std::atomic<std::uint8_t> pinMask{0x10};
  std::string pinHint = "WantCTS";
  std::atomic<bool> invertSlicer{false};

  // Operator toggles: the sync indicator at the top right of row 1, new IDs
  // followed at the NEWRADIO/NEWGROUP priorities, callers recorded.
  bool frameIndicator = false;
  bool seekNew = false;
  bool verbose = true;
  // Calls of a priority above it are not followed; the system file and the
  // operator set it.
  std::uint8_t scanThreshold = 50;
  bool recordingCalls = false;  // TRACKRECORD set: the ID form has the record flag
  AfsSplit afsSplit;

  std::uint16_t videoRows = 0;
  std::uint16_t savedBackground = 0;

  void setBitRate(int bitsPerSecond);
  void reset();
};

Settings& settings();

}  // namespace zembrix
