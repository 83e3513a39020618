// A followed system that only counts what it is asked, for measuring the
// dispatcher alone.
#pragma once

#include <cstdint>

#include "decode/dispatched_system.h"

namespace zembrix::testing {

class CountingSystem : public DispatchedSystem {
 public:
  void periodicUpdate() override { ++calls; }
  void noteControlChannel(std::uint16_t channel) override { note(channel); }
  void groupCall(std::uint16_t channel, std::uint16_t group, RadioId caller, std::uint16_t flags) override {
    note(channel + group + caller + flags);
  }
  void groupCallUpdate(std::uint16_t channel, std::uint16_t group, std::uint16_t flags) override {
    note(channel + group + flags);
  }
  void individualCall(std::uint16_t channel, RadioId first, RadioId second, bool, bool, bool) override {
    note(channel + first + second);
  }
  void individualCallUpdate(std::uint16_t channel, RadioId radio, bool digital, bool, bool) override {
    note(channel + radio + digital);
  }
  void noteAffiliation(RadioId radio, std::uint16_t group) override { note(radio + group); }
  void noteUnitEnable(RadioId radio, std::uint8_t code) override { note(radio + code); }
  void notePatch(std::uint16_t patchId, std::uint16_t group, char) override { note(patchId + group); }
  bool isPatch(std::uint16_t group) override { return group % 16 == 0; }
  bool patchesPresent() const override { return true; }
  void disableSave() override {}
  void markConfirmedSite() override {}
  void markSingleChannelSite() override {}
  void markNetworked() override {}

  std::uint64_t calls = 0;
  std::uint64_t argumentSum = 0;  // keeps the arguments from being optimised away

 private:
  void note(std::uint64_t sum) {
    ++calls;
    argumentSum += sum;
  }
};

}  // namespace zembrix::testing
