// What a channel record needs from the followed system: the channel table (so
// an ID leaves every other channel), the alert-tone fields, the scan threshold,
// the seekNew toggle and the two clocks. The system object fills it; with none
// installed there is no other channel, no tone and both clocks read 0.
#pragma once

#include <cstdint>
#include <span>

namespace zembrix {

class frequencyAssignment;

inline constexpr std::uint8_t defaultScanThreshold = 50;

class ChannelHost {
 public:
  // The system's own fields, so a tone started here is the one it later stops.
  struct ToneFields {
    std::uint32_t& startTime;   // `now` at the start; 0 lets a new tone start
    std::uint32_t& startCount;  // `messageCount` at the start; 0 = none sounding
    std::uint32_t& length;      // in messages
  };

  virtual ~ChannelHost() = default;
  virtual std::span<frequencyAssignment> channelTable() = 0;
  virtual ToneFields toneFields() = 0;
  virtual std::uint8_t scanThreshold() const = 0;
  virtual bool seekNew() const = 0;
  virtual std::uint32_t messageCount() const = 0;
  virtual std::uint32_t now() const = 0;
};

// The current system's seam, or null between systems.
ChannelHost* channelHost();
void setChannelHost(ChannelHost* host);

}  // namespace zembrix
