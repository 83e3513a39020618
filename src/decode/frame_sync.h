// Frame synchronisation: a sliding window over the last 48 bits is compared
// with the frame sync after every bit; a sync at least 288 bits after the
// previous accepted one completes a frame. Where the next sync is due, exactly
// 288 bits after an accepted one, a looser match is enough.
#pragma once

#include <array>
#include <cstdint>

namespace zembrix {

// Oldest bit first: 0x5555 0x5712 0x5555.
inline constexpr std::uint64_t FrameSync = 0x555557125555;

// The three oldest bits of the window are not compared: 45 bits are.
inline constexpr std::uint64_t syncComparedBits = 0x1FFFFFFFFFFF;
inline constexpr int maxSyncErrors = 4;
// Below the 8 bits by which the sync differs from itself two bits on, so a
// slipped window is never taken for the sync that is due.
inline constexpr int maxDueSyncErrors = 7;
inline constexpr int bitsPerFrame = 288;

// True when no more than `count` bits of value are set; each pass clears the
// lowest one, cheaper than counting them all on machines without a popcount.
constexpr bool atMostBitsSet(std::uint64_t value, int count) {
  for (int i = 0; i < count && value != 0; ++i) value &= value - 1;
  return value == 0;
}

class SyncWindow {
 public:
  // The window's newest bit is bit 0, its oldest bit 47.
  void shift(int bit) { bits_ = ((bits_ << 1) | static_cast<std::uint64_t>(bit & 1)) & 0xFFFFFFFFFFFF; }
  // The compared bits that differ from the sync.
  std::uint64_t difference() const { return (bits_ ^ FrameSync) & syncComparedBits; }
  std::uint64_t bits() const { return bits_; }

 private:
  std::uint64_t bits_ = 0;
};

// The bits received since the last accepted frame, one per byte, in order.
// In a clean stream an accepted frame holds 288 of them:
//   [0..119 message 1, three copies][120..239 message 2, three copies][240..287 the sync just found]
struct FrameBits {
  static constexpr int capacity = 600;
  std::array<std::uint8_t, capacity> bits{};
  int count = 0;

  void append(int bit) {
    if (count < capacity) bits[count++] = static_cast<std::uint8_t>(bit);
  }
};

enum class SyncEvent { none, frameAccepted, polarityFlip };

class FrameTracker {
 public:
  static constexpr int invertedSyncsToFlip = 13;

  // Takes one received bit. On frameAccepted the completed frame is
  // acceptedFrame() until the next one; on polarityFlip the caller toggles the
  // slicer polarity.
  SyncEvent processBit(int bit);
  // Takes up to `count` bits of the same value, stopping after the first one
  // that gives an event; `taken` says how many it took.
  SyncEvent processRun(int bit, int count, int& taken);

  const FrameBits& acceptedFrame() const { return buffers_[1 - current_]; }
  const FrameBits& frameBits() const { return buffers_[current_]; }
  bool inSync() const { return inSync_; }
  int bitsSinceFrame() const { return bitsSinceFrame_; }
  int invertedSyncs() const { return invertedSyncs_; }

 private:
  SyncEvent nextBit(int bit);

  SyncWindow window_;
  // Two buffers, so that the accepted frame stays readable while the next one fills.
  std::array<FrameBits, 2> buffers_{};
  int current_ = 0;
  int bitsSinceFrame_ = 300;  // above a frame's length: the first sync seen is accepted at once
  bool inSync_ = false;
  int invertedSyncs_ = 0;
};

}  // namespace zembrix
