// The I/O ports of the PC's own devices: the 8254 timer, the speaker gate and
// the master 8259 interrupt controller.
#pragma once

#include <cstdint>

#include "platform/pc/machine.h"

namespace zembrix::pcPort {

constexpr std::uint16_t timerChannel0 = 0x40;
constexpr std::uint16_t timerChannel2 = 0x42;  // the speaker's tone
constexpr std::uint16_t timerCommand = 0x43;
constexpr std::uint16_t speakerGate = 0x61;
constexpr std::uint16_t interruptCommand = 0x20;
constexpr std::uint16_t interruptMask = 0x21;
constexpr std::uint8_t endOfInterrupt = 0x20;
constexpr unsigned timerInputHz = 1193182;

// Timer clocks in an interval of program time, as the timer counts them.
inline std::uint64_t timerTicksIn(std::int64_t elapsedNs) {
  if (elapsedNs < 0) return 0;
  // The first two hours or so fit in 64 bits, where the division is a multiplication.
  constexpr std::int64_t longestIn64Bits = INT64_MAX / timerInputHz;
  if (elapsedNs <= longestIn64Bits)
    return static_cast<std::uint64_t>(elapsedNs) * timerInputHz / 1000000000;
  return static_cast<std::uint64_t>(static_cast<__int128>(elapsedNs) * timerInputHz / 1000000000);
}

// Channel 0 as a rate generator with reload 65536: the system tick keeps its
// rate and the counter runs down once per timer clock, which edge timing needs.
inline void programEdgeTimer(PortBus& bus = *machine().bus) {
  bus.out(timerCommand, 0x34);
  bus.out(timerChannel0, 0);
  bus.out(timerChannel0, 0);
}

}  // namespace zembrix::pcPort
