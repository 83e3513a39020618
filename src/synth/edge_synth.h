// Test-signal generator, edges: bits become the samples the slicer's interrupt
// handler stores, one per level change of the slicer pin.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zembrix {

// The PC timer the interrupt handler reads.
inline constexpr double synthTimerHz = 1193182.0;

struct EdgeSynthOptions {
  int bitRate = 9600;
  double clockErrorPpm = 0.0;  // positive: the site's bit clock runs fast
  bool inverted = false;       // the slicer's output the other way round
};

// Each sample: bit 15 the pin level after the change, bits 14..0 the timer
// counts since the previous change, modulo 32768. The pin is clear during a
// 1 bit at 9600 bit/s and set during a 1 bit at 4800 bit/s (unless inverted).
// The first sample times its interval from a change at time 0.
std::vector<std::uint16_t> synthEdgeSamples(std::span<const std::uint8_t> bits, const EdgeSynthOptions& options);

}  // namespace zembrix
