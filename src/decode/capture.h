// Edge capture: the slicer port's modem-status interrupt times every change of
// the watched pin and appends one sample to a ring that the main loop drains.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zembrix {

class ComPort;

// Bit 15: level of the watched pin after the change. Bits 14..0: timer counts
// since the previous change, modulo 32768.
using EdgeSample = std::uint16_t;

struct EdgeBuffer {
  static constexpr std::uint32_t entries = 8193;

  // The handler stores an entry before it publishes the advanced writeIndex
  // (release); the reader loads writeIndex (acquire) before the entries.
  std::array<std::atomic<EdgeSample>, entries> samples{};
  std::atomic<std::uint32_t> writeIndex{0};
  std::uint32_t readIndex = 0;  // the main loop's alone

  static std::uint32_t next(std::uint32_t index) { return index + 1 >= entries ? 0 : index + 1; }
};

EdgeBuffer& edgeBuffer();

// What the status line reads and resets: every modem status byte seen (and its
// complement) since the last reset.
std::atomic<std::uint16_t>& seenHigh();
std::atomic<std::uint16_t>& seenLow();

void startCapture(ComPort* port);
void lockRegion(const void* address, std::size_t size);
void slicerInterrupt();

// Back to the state before the first interrupt (the program does this once, at start).
void resetCapture();

}  // namespace zembrix
