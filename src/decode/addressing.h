// The addressing of a site: standard, or extended (EA), where the two
// messages of a frame carry one message together, talk groups have 16 bits,
// radios 20 and sites 10. It is fixed by the operator or chosen from the site
// messages, as the mask is: both layouts send their site message with
// 0x1FA in bits 27..19, a standard site as one message, an EA site as both
// messages of a frame, its extended bit set.
//
// Site message, bits 18..0 (d slot delay, p priority, h home, f failsoft):
//   standard: dd ccccc ppp h ff iiiiii    c control channel, i site
//   extended: dd IIIII ppp h ff e iiiii   I i the site's high and low bits, e set
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "decode/control_message.h"

namespace zembrix {

enum class AddressingMode { standard, extended, automatic };

// "0" standard, "1" extended, "auto" chosen from the site messages.
std::optional<AddressingMode> parseAddressingMode(std::string_view text);
// As the decoder-state event tells it: "EA", "standard", or "?" while site
// messages have not decided it.
std::string_view addressingLabel(bool extended, bool decided);

constexpr bool isSiteWord(std::uint32_t word) { return ((word >> 19) & 0x1FF) == 0x1FA; }
constexpr bool hasExtendedBit(std::uint32_t word) { return (word & 0x20) != 0; }
constexpr std::uint16_t standardSiteOf(std::uint32_t word) { return static_cast<std::uint16_t>(word & 0x3F); }
constexpr std::uint16_t extendedSiteOf(std::uint32_t word) {
  return static_cast<std::uint16_t>((((word >> 12) & 0x1F) << 5) | (word & 0x1F));
}

// Sits after the mask and before the dispatcher and marks each message with
// the layout it is read under. A site's layout changes after three site
// messages of the other layout in a row. No message is read under a layout
// its stretch may not have: while the layout is in doubt the messages wait;
// those between site messages of different layouts are handed on marked
// `layoutUnknown`. An EA site's messages wait for its next site message, as a
// standard site's would read as EA calls; the wait is bounded by `capacity`.
class AddressingHoldBack {
 public:
  static constexpr int requiredSightings = 3;
  static constexpr std::size_t capacity = 200;

  AddressingHoldBack(AddressingMode mode, MessageSink sink);

  void accept(const ControlMessage& message);
  // The input ended: the site messages seen decide what still waits.
  void flush();

  AddressingMode mode() const { return mode_; }
  bool extended() const { return extended_; }
  // Fixed by the operator, or chosen by site messages at least once.
  bool decided() const { return decided_; }

 private:
  using Messages = std::vector<ControlMessage>;

  void sighting(bool extended, Messages frame);
  void takeTraffic(const ControlMessage& message);
  bool passesAtOnce() const { return decided_ && !extended_ && runLength_ == 0; }
  void hand(Messages& messages, std::optional<bool> extended);
  void hand(const ControlMessage& message, std::optional<bool> extended);
  void dropRun();

  AddressingMode mode_;
  MessageSink sink_;
  bool extended_;
  bool decided_;
  // A message that may be the first half of an EA site message.
  std::optional<ControlMessage> waiting_;
  // The messages since the last site message.
  Messages gap_;
  std::optional<bool> lastSighting_;
  // A run of site messages of a layout not in force, and what came with it.
  Messages run_;
  bool runExtended_ = false;
  int runLength_ = 0;
};

}  // namespace zembrix
