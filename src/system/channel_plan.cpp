/*
 * Formats a channel number as fixed-width text, 0x1A giving "0x01a   ", through one shared plan
 * created on first use.
 */
#include "system/channel_plan.h"

#include <cstdio>

namespace zembrix {

std::string ChannelPlan::frequencyText(std::uint16_t channelNumber, char /*plan*/) const {
  char text[16];
  std::snprintf(text, sizeof text, "0x%03hx   ", channelNumber);
  return text;
}

const ChannelPlan& channelPlan() {
  static const ChannelPlan plan;
  return plan;
}

}  // namespace zembrix
