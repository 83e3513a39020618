// What the dispatcher asks of the followed system. The system model implements
// it; the dispatcher sits below the model, so it knows only this.
#pragma once

#include <cstdint>

namespace zembrix {

// Call flags of group calls: digital, and the call type in bits 2..0.
inline constexpr std::uint16_t digitalCallFlag = 0x10;
inline constexpr std::uint16_t callTypeBits = 0x07;
// The individual call shown as 'F' (an interconnect).
inline constexpr std::uint16_t fCallFlag = 0x20;
enum CallType : std::uint16_t { plainCall = 0, emergencyCall = 2, patchCall = 3, emergencyPatchCall = 4 };

// A radio: 14 bits on a standard site, 20 on an extended-addressing one.
using RadioId = std::uint32_t;

class DispatchedSystem {
 public:
  virtual ~DispatchedSystem() = default;

  virtual void periodicUpdate() = 0;
  virtual void noteControlChannel(std::uint16_t channel) = 0;
  virtual void groupCall(std::uint16_t channel, std::uint16_t group, RadioId caller, std::uint16_t flags) = 0;
  virtual void groupCallUpdate(std::uint16_t channel, std::uint16_t group, std::uint16_t flags) = 0;
  virtual void individualCall(std::uint16_t channel, RadioId first, RadioId second, bool digital, bool fFlag,
                              bool lowerCase) = 0;
  virtual void individualCallUpdate(std::uint16_t channel, RadioId radio, bool digital, bool fFlag,
                                    bool lowerCase) = 0;
  virtual void noteAffiliation(RadioId radio, std::uint16_t group) = 0;
  // A radio enabled or disabled by the system; code 0 a temporary disable.
  virtual void noteUnitEnable(RadioId radio, std::uint8_t code) = 0;
  virtual void notePatch(std::uint16_t patchId, std::uint16_t group, char bankCode) = 0;
  // Whether the group is a known patch (a look-up that creates nothing).
  virtual bool isPatch(std::uint16_t group) = 0;
  virtual bool patchesPresent() const = 0;
  virtual void disableSave() = 0;

  // What the dispatcher sets on a confirmed site's new system: type "E-GE",
  // follow active calls only, and every bank code still unknown made '0'.
  virtual void markConfirmedSite() = 0;
  // The site announced itself a single-channel site often enough: "/SCAT".
  virtual void markSingleChannelSite() = 0;
  virtual void markNetworked() = 0;
};

}  // namespace zembrix
