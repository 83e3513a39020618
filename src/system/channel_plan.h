// The frequency text of a channel number the system file does not list.
#pragma once

#include <cstdint>
#include <string>

namespace zembrix {

class ChannelPlan {
 public:
  virtual ~ChannelPlan() = default;
  // Eight characters: "0x", three hexadecimal digits of the channel number and
  // three spaces. The band-plan letter does not change it.
  virtual std::string frequencyText(std::uint16_t channelNumber, char plan) const;
};

const ChannelPlan& channelPlan();

}  // namespace zembrix
