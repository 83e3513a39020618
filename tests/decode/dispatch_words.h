// Message words for dispatcher tests, put together field by field from the
// message layouts, apart from the dispatcher's own code.
#pragma once

#include <cstdint>
#include <vector>

#include "decode/control_message.h"
#include "decode/message_mask.h"

namespace zembrix::testing {

// `value` in bits high..low of a word; what does not fit is an error in the test.
constexpr std::uint32_t field(int high, int low, std::uint32_t value) {
  const std::uint32_t limit = 1u << (high - low + 1);
  return value < limit ? value << low : throw "value does not fit its field";
}

struct Sent {
  std::uint32_t word;
  bool bad = false;
};

inline ControlMessage messageOf(const Sent& sent) {
  ControlMessage message;
  message.word = sent.word;
  message.channel = static_cast<std::uint16_t>((sent.word >> 15) & 0x1F);
  message.group = static_cast<std::uint16_t>(sent.word & 0x7FF);
  message.hasErrors = sent.bad;
  message.raw = sent.word ^ eskMask;
  return message;
}

inline Sent badMessage() { return {0x0FC40000, true}; }

// The two halves of a group call with its caller.
inline std::vector<Sent> callerCall(std::uint32_t channel, std::uint32_t group, std::uint32_t caller,
                                    bool digital = false, bool emergency = false) {
  const std::uint32_t common =
      field(26, 26, digital) | field(25, 25, emergency) | field(16, 12, channel) | field(10, 0, group);
  return {{common | field(24, 19, caller >> 8)}, {common | field(24, 17, caller & 0xFF)}};
}

constexpr std::uint32_t siteBits = field(27, 19, 0x1FA);
constexpr std::uint32_t siteMessage(std::uint32_t site, std::uint32_t controlChannel) {
  return siteBits | field(16, 12, controlChannel) | field(8, 8, 1) | field(5, 0, site);
}
constexpr std::uint32_t singleChannelSiteMessage(std::uint32_t site, std::uint32_t controlChannel) {
  return siteBits | field(16, 12, controlChannel) | field(7, 6, 3) | field(5, 0, site);
}
constexpr std::uint32_t networkedSiteMessage(std::uint32_t site) { return siteBits | field(5, 0, site); }

constexpr std::uint32_t idleMessage = field(27, 20, 0xFC) | field(19, 0, 0x40000);

constexpr std::uint32_t individualCallHalf(std::uint32_t channel, std::uint32_t radio) {
  return field(27, 22, 0x3D) | field(19, 15, channel) | field(13, 0, radio);
}

constexpr std::uint32_t groupAssignment(std::uint32_t channel, std::uint32_t group, bool emergency = false,
                                        bool digital = false) {
  return field(27, 22, 0x3B) | field(21, 21, !emergency) | field(20, 20, digital) | field(19, 15, channel) |
         field(10, 0, group);
}

constexpr std::uint32_t individualAssignment(std::uint32_t channel, std::uint32_t radio, bool bit21,
                                             bool digital = false) {
  return field(27, 22, 0x3B) | field(21, 21, bit21) | field(20, 20, digital) | field(19, 15, channel) |
         field(14, 14, 1) | field(13, 0, radio);
}

constexpr std::uint32_t affiliationMessage(std::uint32_t radio, std::uint32_t group) {
  return field(27, 25, 6) | field(24, 14, group) | field(13, 0, radio);
}

constexpr std::uint32_t patchMessage(std::uint32_t patch, std::uint32_t group) {
  return field(27, 22, 0x3C) | field(21, 11, patch) | field(10, 0, group);
}

// Opcode 0x3A: a kind the dispatcher does not take.
constexpr std::uint32_t otherMessage = field(27, 22, 0x3A) | field(10, 0, 100);

}  // namespace zembrix::testing
