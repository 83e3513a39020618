#include "decode/dispatcher.h"

#include <utility>

#include "decode/addressing.h"

#include "platform/common/screen_map.h"
#include "platform/common/settings.h"
#include "platform/pc/fatal.h"
#include "platform/pc/text_screen.h"

namespace zembrix {
namespace {

// Bits high..low of the word, as an unsigned number.
constexpr std::uint32_t bitsOf(std::uint32_t word, int high, int low) {
  return (word >> low) & ((1u << (high - low + 1)) - 1);
}
constexpr bool bitOf(std::uint32_t word, int bit) { return ((word >> bit) & 1) != 0; }
constexpr std::uint16_t field(std::uint32_t word, int high, int low) {
  return static_cast<std::uint16_t>(bitsOf(word, high, low));
}

constexpr std::uint32_t opcodeOf(std::uint32_t word) { return bitsOf(word, 27, 22); }
constexpr std::uint32_t patchOpcode = 0x3C;
constexpr std::uint32_t individualCallOpcode = 0x3D;
constexpr std::uint32_t channelAssignmentOpcode = 0x3B;
constexpr std::uint32_t siteKind = 0x1FA;     // bits 27..19
constexpr std::uint32_t idleKind = 0xFC;       // bits 27..20
constexpr std::uint32_t affiliationKind = 6;  // bits 27..25

// The channel table holds channels 0 to 27.
constexpr std::uint16_t lastChannel = 27;
// A radio ID of 0 in an individual call stands for this one.
constexpr std::uint16_t unknownRadio = 0x4000;
constexpr RadioId radioOrUnknown(RadioId radio) { return radio == 0 ? unknownRadio : radio; }

// EA kinds: bits 27..23 of the frame's first message, and for 0x1F bits 22..19.
constexpr std::uint32_t extendedDigitalGroupCall = 0x03;
constexpr std::uint32_t extendedAnalogGroupCall = 0x06;
constexpr std::uint32_t extendedIndividualCall = 0x10;
constexpr std::uint32_t extendedSecondKind = 0x1F;
constexpr std::uint32_t extendedUnitEnable = 0x7;
constexpr std::uint32_t extendedSystemInformation = 0x8;
constexpr std::uint32_t extendedSite = 0xA;
constexpr std::uint32_t extendedPatch = 0xC;

constexpr int messagesPerSpinnerStep = 10;
constexpr char spinnerCharacters[] = {'-', '/', '|', '\\'};
constexpr int periodicUpdateMessages = 8;

}  // namespace

Dispatcher::Dispatcher(std::unique_ptr<DispatchedSystem> placeholder, SystemFactory factory)
    : system_(std::move(placeholder)), factory_(std::move(factory)) {}

void Dispatcher::start(std::unique_ptr<DispatchedSystem> placeholder) {
  if (!system_) system_ = std::move(placeholder);
}

Dispatcher::~Dispatcher() { destroySystem(); }

void Dispatcher::destroySystem() {
  // reset() clears the pointer before the object goes.
  system_.reset();
}

void Dispatcher::dispatch(const ControlMessage& message) {
  if (settings().frameIndicator) moveSpinner();
  if (message.hasErrors) {
    pendingValid_ = false;
    extendedFirstValid_ = false;
    ++badMessages_;
    return;
  }
  ++messageCount_;
  if (system_ && messageCount_ % periodicUpdateMessages == 0) system_->periodicUpdate();
  if (message.layoutUnknown) {
    pendingValid_ = false;
    extendedFirstValid_ = false;
    ++unplacedMessages_;
  } else if (message.extended) {
    takeExtendedHalf(message);
  } else if (bitOf(message.word, 27)) {
    dispatchByOpcode(message);
  } else {
    takeCallerCallHalf(message);
  }
}

void Dispatcher::moveSpinner() {
  if (++spinnerCount_ < messagesPerSpinnerStep) return;
  spinnerCount_ = 0;
  spinnerIndex_ = (spinnerIndex_ + 1) % 4;
  TextScreen& display = screen();
  display.setTextPosition(layout::statusRow, layout::spinnerColumn);
  display.setTextColour(static_cast<std::uint8_t>(settings().normalColour));
  display.writeChars(&spinnerCharacters[spinnerIndex_], 1);
}

// The kinds with bit 27 set, tested in this order.
void Dispatcher::dispatchByOpcode(const ControlMessage& message) {
  const std::uint32_t word = message.word;
  if (opcodeOf(word) == patchOpcode) {
    takePatch(message);  // leaves a pending half as it is
    return;
  }
  if (bitsOf(word, 27, 19) == siteKind) {
    takeSiteMessage(word);
  } else if (bitsOf(word, 27, 20) == idleKind) {
    // nothing to learn
  } else if (opcodeOf(word) == individualCallOpcode) {
    takeIndividualCallHalf(message);
    return;
  } else if (opcodeOf(word) == channelAssignmentOpcode) {
    takeChannelAssignment(message);
  } else if (bitsOf(word, 27, 25) == affiliationKind) {
    takeAffiliation(word);
  }
  pendingValid_ = false;
}

void Dispatcher::keepAsFirstHalf(const ControlMessage& message) {
  pendingHalf_ = message;
  pendingValid_ = true;
}

std::uint16_t Dispatcher::groupCallType(std::uint16_t group, bool emergency) const {
  const bool patched = system_->patchesPresent() && system_->isPatch(group);
  if (emergency) return patched ? emergencyPatchCall : emergencyCall;
  return patched ? patchCall : plainCall;
}

// A group call with its caller, two messages with bit 27 clear:
//         27  26       25      24......19     18..17  16...12  11  10....0
// first:  0   digital  emerg.  caller 13..8   ..      channel  .   group
// second: 0   digital  emerg.  caller 7..0 (24..17)   channel  .   group
void Dispatcher::takeCallerCallHalf(const ControlMessage& message) {
  const std::uint32_t word = message.word;
  if (!pendingValid_ || bitsOf(pendingHalf_.word, 27, 25) != bitsOf(word, 27, 25)) {
    keepAsFirstHalf(message);
    return;
  }
  pendingValid_ = false;
  const std::uint32_t first = pendingHalf_.word;
  if (bitsOf(first, 16, 12) != bitsOf(word, 16, 12) || pendingHalf_.group != message.group || !takesTraffic()) return;
  const RadioId caller = bitsOf(first, 24, 19) * 256 + bitsOf(word, 24, 17);
  const std::uint16_t flags =
      (bitOf(word, 26) ? digitalCallFlag : 0) | groupCallType(message.group, bitOf(word, 25));
  system_->groupCall(field(word, 16, 12), message.group, caller, flags);
  if (scatCount_ != 0) system_->periodicUpdate();
}

// An individual call in two messages of opcode 0x3D; the second message's
// radio is named first:
// 27....22  21..20  19...15  14  13.....0
// 111101    ..      channel  .   radio
void Dispatcher::takeIndividualCallHalf(const ControlMessage& message) {
  if (!pendingValid_ || opcodeOf(pendingHalf_.word) != individualCallOpcode) {
    keepAsFirstHalf(message);
    return;
  }
  pendingValid_ = false;
  const std::uint32_t first = pendingHalf_.word;
  if (bitsOf(first, 19, 15) != bitsOf(message.word, 19, 15) || !takesTraffic() || message.channel > lastChannel)
    return;
  system_->individualCall(message.channel, radioOrUnknown(field(message.word, 13, 0)),
                          radioOrUnknown(field(first, 13, 0)), false, false, false);
  if (scatCount_ != 0) system_->periodicUpdate();
}

// 27........19  18..17  16...12  11..9  8  7  6  5....0
// 1 1111 1010   ..      control  ...    a  s  s  site
// a: the control channel is announced; s s without a: a single-channel
// site; none of the three: the site is networked.
void Dispatcher::takeSiteMessage(std::uint32_t word) {
  const std::uint16_t site = field(word, 5, 0);
  const std::uint16_t controlChannel = field(word, 16, 12);
  const bool announced = bitOf(word, 8);
  const bool singleChannel = !announced && bitOf(word, 7) && bitOf(word, 6);
  if (!announced && !singleChannel) {
    if (system_) system_->markNetworked();
  } else if (!isCurrentSite(site)) {
    takeOtherSitesMessage(site, controlChannel, singleChannel);
  } else if (announced) {
    system_->noteControlChannel(controlChannel);
    confirmSite(site);
  } else {
    confirmSite(site);
    countSingleChannelMessage();
    system_->noteControlChannel(controlChannel);
  }
}

bool Dispatcher::isCurrentSite(std::uint16_t siteId, bool extended) const {
  return system_ && currentSiteId_ == siteId && currentExtended_ == extended;
}

// Another site's control channel is not the current site's: it is kept with
// the sightings and goes to that site's system once the site is confirmed.
void Dispatcher::takeOtherSitesMessage(std::uint16_t siteId, std::uint16_t controlChannel, bool singleChannel) {
  countSighting(siteId);
  if (candidateControlChannels_.size() < std::size_t{requiredSightings})
    candidateControlChannels_.push_back(controlChannel);
  if (siteSightings_ != requiredSightings) return;
  const std::vector<std::uint16_t> controlChannels = std::move(candidateControlChannels_);
  candidateControlChannels_.clear();
  replaceSystem(siteId);
  if (singleChannel) countSingleChannelMessage();
  for (std::uint16_t channel : controlChannels) system_->noteControlChannel(channel);
}

void Dispatcher::countSingleChannelMessage() {
  if (scatCount_ < scatMessagesForLabel && ++scatCount_ == scatMessagesForLabel) system_->markSingleChannelSite();
}

// A channel assignment in one message:
// 27....22  21  20       19...15  14  13.....0
// 111011    x   digital  channel  1   radio       x clear: the F flag
// 111011    x   digital  channel  0   ...group    x clear: an emergency
void Dispatcher::takeChannelAssignment(const ControlMessage& message) {
  const std::uint32_t word = message.word;
  if (!takesTraffic() || message.channel > lastChannel) return;
  const bool digital = bitOf(word, 20);
  if (bitOf(word, 14)) {
    const bool fFlag = !bitOf(word, 21);
    std::uint16_t radio = field(word, 13, 0);
    if (fFlag && radio == 0) radio = unknownRadio;
    system_->individualCallUpdate(message.channel, radio, digital, fFlag, false);
  } else {
    const bool emergency = !bitOf(word, 21);
    const std::uint16_t flags = (digital ? digitalCallFlag : 0) | groupCallType(message.group, emergency);
    system_->groupCallUpdate(message.channel, message.group, flags);
  }
}

// 27....22  21.....11  10....0
// 111100    patch      group
void Dispatcher::takePatch(const ControlMessage& message) {
  if (!takesTraffic()) return;
  const std::uint16_t patch = field(message.word, 21, 11);
  system_->notePatch(patch, patch, '0');
  system_->notePatch(patch, message.group, '0');
}

// 27..25  24.....14  13.....0
// 110     group      radio
void Dispatcher::takeAffiliation(std::uint32_t word) {
  if (takesTraffic()) system_->noteAffiliation(field(word, 13, 0), field(word, 24, 14));
}

// While another site's messages are being counted towards its confirmation,
// the calls heard are most likely that site's: they go to neither system. Calls
// are assigned again and again while they last, so the new site soon has them.
bool Dispatcher::takesTraffic() const {
  const bool otherSiteSighted =
      siteSightings_ > 0 && (siteCandidate_ != currentSiteId_ || candidateExtended_ != currentExtended_);
  return system_ && !otherSiteSighted;
}

void Dispatcher::countSighting(std::uint16_t siteId, bool extended) {
  if (siteId == siteCandidate_ && extended == candidateExtended_) {
    if (siteSightings_ < requiredSightings) ++siteSightings_;
    return;
  }
  siteCandidate_ = siteId;
  candidateExtended_ = extended;
  siteSightings_ = 1;
  candidateControlChannels_.clear();
}

void Dispatcher::confirmSite(std::uint16_t siteId) {
  countSighting(siteId);
  if (siteSightings_ != requiredSightings) return;
  if (isCurrentSite(siteId)) {
    system_->periodicUpdate();
    return;
  }
  replaceSystem(siteId);
}

// The placeholder's guesses are not kept; a confirmed site's system saves
// what it learned as it goes.
void Dispatcher::replaceSystem(std::uint16_t siteId, bool extended) {
  if (system_ && !currentSiteId_) system_->disableSave();
  system_.reset();
  // While the new system is made the old site is still the current one, so
  // what is told of the old site's end carries its ID.
  if (factory_) system_ = factory_(siteId, extended);
  currentSiteId_ = siteId;
  currentExtended_ = extended;
  if (!system_) fatal("cannot alloc TrunkSys objects");
  system_->markConfirmedSite();
  scatCount_ = 0;
}

// --- extended addressing: the two messages of a frame carry one message ---

void Dispatcher::takeExtendedHalf(const ControlMessage& message) {
  pendingValid_ = false;
  if (!message.secondOfFrame) {
    extendedFirst_ = message.word;
    extendedFirstValid_ = true;
    return;
  }
  // A second message whose first was lost or bad is nothing on its own.
  if (std::exchange(extendedFirstValid_, false)) takeExtendedMessage(extendedFirst_, message.word);
}

void Dispatcher::takeExtendedMessage(std::uint32_t first, std::uint32_t second) {
  const std::uint32_t kind = bitsOf(first, 27, 23);
  if (kind == extendedDigitalGroupCall || kind == extendedAnalogGroupCall) {
    takeExtendedGroupCall(first, second, kind == extendedDigitalGroupCall);
  } else if (kind == extendedIndividualCall) {
    takeExtendedIndividualCall(first, second);
  } else if (kind != extendedSecondKind) {
    ++unplacedMessages_;
  } else if (const std::uint32_t secondKind = bitsOf(first, 22, 19); secondKind == extendedSite) {
    takeExtendedSite(first, second);
  } else if (secondKind == extendedSystemInformation) {
    takeSystemInformation(second);
  } else if (secondKind == extendedPatch) {
    takeExtendedPatch(first, second);
  } else if (secondKind == extendedUnitEnable) {
    takeUnitEnable(first, second);
  } else {
    ++unplacedMessages_;
  }
}

// first:  27...23  22  21...17  16  15.............0
//         kind     .   channel  u   group              kind 00011 digital, 00110 analog
// second: 27......20  19..................0
//         ..          caller
void Dispatcher::takeExtendedGroupCall(std::uint32_t first, std::uint32_t second, bool digital) {
  const std::uint16_t channel = field(first, 21, 17);
  const std::uint16_t group = field(first, 15, 0);
  if (!takesTraffic() || channel > lastChannel) return;
  const std::uint16_t flags = (digital ? digitalCallFlag : 0) | groupCallType(group, false);
  system_->groupCall(channel, group, bitsOf(second, 19, 0), flags);
  if (scatCount_ != 0) system_->periodicUpdate();
}

// first:  27...23  22..20  19..................0
//         10000    ...     called radio
// second: 27  26  25       24...20  19..................0
//         1   .   digital  channel  calling radio
void Dispatcher::takeExtendedIndividualCall(std::uint32_t first, std::uint32_t second) {
  const std::uint16_t channel = field(second, 24, 20);
  if (!bitOf(second, 27)) {
    ++unplacedMessages_;
    return;
  }
  if (!takesTraffic() || channel > lastChannel) return;
  system_->individualCall(channel, radioOrUnknown(bitsOf(second, 19, 0)), radioOrUnknown(bitsOf(first, 19, 0)),
                          bitOf(second, 25), false, false);
  if (scatCount_ != 0) system_->periodicUpdate();
}

// Sent as both messages of the frame; its site ID has ten bits:
// 27........19  18..17  16...12  11..9  8  7..6  5  4....0
// 1 1111 1010   ..      site     ...    .  ..    1  site
//                       9..5                        4..0
void Dispatcher::takeExtendedSite(std::uint32_t first, std::uint32_t second) {
  if (first != second || !hasExtendedBit(first)) {
    ++unplacedMessages_;
    return;
  }
  const std::uint16_t site = extendedSiteOf(first);
  countSighting(site, true);
  if (siteSightings_ != requiredSightings) return;
  if (isCurrentSite(site, true)) {
    system_->periodicUpdate();
    return;
  }
  replaceSystem(site, true);
  if (extendedControlChannel_) system_->noteControlChannel(*extendedControlChannel_);
}

// first:  27...23  22..19  18...........0
//         11111    1000    system
// second: 27..................5  4....0
//         ..                     control channel
// Channels are numbered from 1: a 0 names no control channel.
void Dispatcher::takeSystemInformation(std::uint32_t second) {
  if (field(second, 4, 0) == 0) {
    ++unplacedMessages_;
    return;
  }
  extendedControlChannel_ = field(second, 4, 0);
  if (takesTraffic() && currentSiteId_ && currentExtended_) system_->noteControlChannel(*extendedControlChannel_);
}

// A patch, or a dynamic regroup, which the system follows as a patch:
// first:  27...23  22..19  18..16  15.............0
//         11111    1100    ...     patch
// second: 27......20  19..16  15.............0
//         ..          0000    group
void Dispatcher::takeExtendedPatch(std::uint32_t first, std::uint32_t second) {
  if (bitsOf(second, 19, 16) != 0) {
    ++unplacedMessages_;  // a radio, not a group
    return;
  }
  if (!takesTraffic()) return;
  const std::uint16_t patch = field(first, 15, 0);
  system_->notePatch(patch, patch, '0');
  system_->notePatch(patch, field(second, 15, 0), '0');
}

// The radio is sent in both messages, its low 19 bits in the first:
// first:  27...23  22..19  18..................0
//         11111    0111    radio 18..0
// second: 27......20  19..................0
//         code        radio
void Dispatcher::takeUnitEnable(std::uint32_t first, std::uint32_t second) {
  if (bitsOf(first, 18, 0) != bitsOf(second, 18, 0)) {
    ++unplacedMessages_;
    return;
  }
  if (takesTraffic()) system_->noteUnitEnable(bitsOf(second, 19, 0), static_cast<std::uint8_t>(bitsOf(second, 27, 20)));
}

}  // namespace zembrix
