// Control-channel message words as the dispatcher reads them (28 bits, bit 27
// sent first, site mask removed), built field by field for test signals.
#pragma once

#include <cstdint>

#include "synth/frame_synth.h"

namespace zembrix {

// 27........19 18..17 16...12 11..9  8   7..6  5....0
// 1 1111 1010  ..     control ...   1   ..    site
constexpr std::uint32_t siteWord(std::uint32_t site, std::uint32_t controlChannel) {
  return (0x1FAu << 19) | ((controlChannel & 0x1F) << 12) | (1u << 8) | (site & 0x3F);
}

// 27......20 19....0
// 1111 1100  0100 0000 ... as real sites send between messages
inline constexpr std::uint32_t idleWord = 0x0FC40000;

// Channel assignment of a group call:
// 27....22 21       20       19...15  14  13..11  10....0
// 111011   !emerg.  digital  channel  0   ...     group
constexpr std::uint32_t groupAssignmentWord(std::uint32_t channel, std::uint32_t group, bool emergency = false,
                                            bool digital = false) {
  return (0x3Bu << 22) | (emergency ? 0 : 1u << 21) | (digital ? 1u << 20 : 0) | ((channel & 0x1F) << 15) |
         (group & 0x7FF);
}

// Group call with its caller, two consecutive messages with bit 27 clear:
//         27  26       25      24......19        18..17        16...12  11  10....0
// first:  0   digital  emerg.  caller 13..8      ..            channel  .   group
// second: 0   digital  emerg.  caller 7..0 (24..17)            channel  .   group
constexpr SynthFrame callerCallFrame(std::uint32_t channel, std::uint32_t group, std::uint32_t caller) {
  const std::uint32_t common = ((channel & 0x1F) << 12) | (group & 0x7FF);
  return {common | (((caller >> 8) & 0x3F) << 19), common | ((caller & 0xFF) << 17)};
}

// Channel assignment of an individual call; an interconnect (telephone) call
// is the kind with the F flag:
// 27....22 21  20       19...15  14  13.....0
// 111011   !F  digital  channel  1   radio
constexpr std::uint32_t individualAssignmentWord(std::uint32_t channel, std::uint32_t radio, bool digital = false,
                                                 bool interconnect = false) {
  return (0x3Bu << 22) | (interconnect ? 0 : 1u << 21) | (digital ? 1u << 20 : 0) | ((channel & 0x1F) << 15) |
         (1u << 14) | (radio & 0x3FFF);
}

// Individual call in two consecutive messages, one per radio:
// 27....22 21..20  19...15  14  13.....0
// 111101   ..      channel  .   radio
constexpr SynthFrame individualCallFrame(std::uint32_t channel, std::uint32_t firstRadio, std::uint32_t secondRadio) {
  const std::uint32_t common = (0x3Du << 22) | ((channel & 0x1F) << 15);
  return {common | (firstRadio & 0x3FFF), common | (secondRadio & 0x3FFF)};
}

// Affiliation of a radio with a group:
// 27..25  24.....14  13.....0
// 110     group      radio
constexpr std::uint32_t affiliationWord(std::uint32_t radio, std::uint32_t group) {
  return (0x6u << 25) | ((group & 0x7FF) << 14) | (radio & 0x3FFF);
}

// A group in a patch:
// 27....22  21.....11  10....0
// 111100    patch      group
constexpr std::uint32_t patchWord(std::uint32_t patch, std::uint32_t group) {
  return (0x3Cu << 22) | ((patch & 0x7FF) << 11) | (group & 0x7FF);
}

// The voice channel a word puts a call on, or 0: a group or individual
// assignment, either message of a call with its caller, or of an individual call.
constexpr std::uint32_t callChannelOfWord(std::uint32_t word) {
  if ((word >> 27) == 0) return (word >> 12) & 0x1F;
  const std::uint32_t kind = (word >> 22) & 0x3F;
  if (kind == 0x3B || kind == 0x3D) return (word >> 15) & 0x1F;
  return 0;
}

// --- extended addressing (EA): the two messages of a frame carry one message ---

// The site message, sent as both messages of the frame, its site ID of ten bits:
// 27........19 18..17 16...12   11..9  8  7..6  5  4....0
// 1 1111 1010  ..     site 9..5 ...   1  ..    1  site 4..0
constexpr SynthFrame extendedSiteFrame(std::uint32_t site) {
  const std::uint32_t word = (0x1FAu << 19) | (((site >> 5) & 0x1F) << 12) | (1u << 8) | (1u << 5) | (site & 0x1F);
  return {word, word};
}

// System information with the control channel; the other bits as a real site sends them:
// first:  11111 1000 system (19 bits)      second: ... control channel (4..0)
constexpr SynthFrame extendedControlChannelFrame(std::uint32_t channel, std::uint32_t system = 0x7EEB) {
  return {(0x1Fu << 23) | (0x8u << 19) | (system & 0x7FFFF), 0x063CC1C0u | (channel & 0x1F)};
}

// Group call with its caller:
// first:  27...23 22 21...17  16 15.............0    second: 27...23 22..20 19..........0
//         kind    .  channel  .  group                        kind    010    caller
// kind 00011 digital, 00110 analog.
constexpr SynthFrame extendedGroupCallFrame(std::uint32_t channel, std::uint32_t group, std::uint32_t caller,
                                            bool digital = true) {
  const std::uint32_t kind = digital ? 0x03 : 0x06;
  return {(kind << 23) | ((channel & 0x1F) << 17) | (group & 0xFFFF), (kind << 23) | (0x2u << 20) | (caller & 0xFFFFF)};
}

// Individual call:
// first:  10000 ... called radio (19..0)    second: 1 . digital channel (24..20) calling radio (19..0)
constexpr SynthFrame extendedIndividualCallFrame(std::uint32_t channel, std::uint32_t called, std::uint32_t caller,
                                                 bool digital = false) {
  return {(0x10u << 23) | (called & 0xFFFFF),
          (1u << 27) | (digital ? 1u << 25 : 0) | ((channel & 0x1F) << 20) | (caller & 0xFFFFF)};
}

// A group in a patch (or a dynamic regroup):
// first:  11111 1100 111 patch (15..0)    second: 0001 1000 0000 group (15..0)
constexpr SynthFrame extendedPatchFrame(std::uint32_t patch, std::uint32_t group) {
  return {(0x1Fu << 23) | (0xCu << 19) | (0x7u << 16) | (patch & 0xFFFF), (0x18u << 20) | (group & 0xFFFF)};
}

// A radio enabled or disabled, code 0 a temporary disable:
// first:  11111 0111 radio (18..0)    second: code (27..20) radio (19..0)
constexpr SynthFrame extendedUnitEnableFrame(std::uint32_t radio, std::uint32_t code = 0) {
  return {(0x1Fu << 23) | (0x7u << 19) | (radio & 0x7FFFF), ((code & 0xFF) << 20) | (radio & 0xFFFFF)};
}

}  // namespace zembrix
