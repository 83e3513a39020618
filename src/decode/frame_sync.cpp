#include "decode/frame_sync.h"

namespace zembrix {

SyncEvent FrameTracker::processBit(int bit) {
  window_.shift(bit);
  buffers_[current_].append(bit);
  const std::uint64_t difference = window_.difference();
  SyncEvent event = SyncEvent::none;
  const bool frameLengthPassed = bitsSinceFrame_ >= bitsPerFrame;
  // The looser match only where the sync is due: the fixed count of the
  // usual one keeps the test for every other bit short.
  const bool sync = atMostBitsSet(difference, maxSyncErrors) ||
                    (bitsSinceFrame_ == bitsPerFrame && inSync_ && atMostBitsSet(difference, maxDueSyncErrors));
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
