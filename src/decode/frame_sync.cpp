#include "decode/frame_sync.h"

#include <bit>

#include "platform/common/wide_clones.h"

namespace zembrix {

SyncEvent FrameTracker::processBit(int bit) { return nextBit(bit); }

// The bits of a run one after another in one loop, with the window's compare
// counted by the processor where it can.
ZEMBRIX_WIDE_CLONES
SyncEvent FrameTracker::processRun(int bit, int count, int& taken) {
  for (int i = 0; i < count; ++i) {
    const SyncEvent event = nextBit(bit);
    if (event != SyncEvent::none) {
      taken = i + 1;
      return event;
    }
  }
  taken = count;
  return SyncEvent::none;
}

inline SyncEvent FrameTracker::nextBit(int bit) {
  window_.shift(bit);
  buffers_[current_].append(bit);
  const std::uint64_t difference = window_.difference();
  SyncEvent event = SyncEvent::none;
  const bool frameLengthPassed = bitsSinceFrame_ >= bitsPerFrame;
  // The looser match only where the sync is due: the fixed count of the
  // usual one keeps the test for every other bit short.
  const int differing = std::popcount(difference);
  const bool sync =
      differing <= maxSyncErrors || (bitsSinceFrame_ == bitsPerFrame && inSync_ && differing <= maxDueSyncErrors);
  if (sync) {
    if (frameLengthPassed) {
      current_ = 1 - current_;
      buffers_[current_].count = 0;
      bitsSinceFrame_ = 0;
      invertedSyncs_ = 0;
      inSync_ = true;
      event = SyncEvent::frameAccepted;
    }
  } else if (frameLengthPassed) {
    inSync_ = false;
  }
  if (difference == syncComparedBits && ++invertedSyncs_ == invertedSyncsToFlip) {
    invertedSyncs_ = 0;
    event = SyncEvent::polarityFlip;
  }
  if (bitsSinceFrame_ < 1000) ++bitsSinceFrame_;
  return event;
}

}  // namespace zembrix
