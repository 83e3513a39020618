#include "iq/iq_blocks.h"

#include <algorithm>
#include <cmath>

namespace zembrix {

bool IqSpan::holds(double frequencyHz, double halfWidthHz) const {
  return std::abs(frequencyHz - centreHz) + halfWidthHz <= sampleRateHz / 2;
}

void IqBlockFanOut::add(IqBlockConsumer* consumer) {
  std::lock_guard lock(mutex_);
  if (std::find(consumers_.begin(), consumers_.end(), consumer) == consumers_.end()) consumers_.push_back(consumer);
}

void IqBlockFanOut::remove(IqBlockConsumer* consumer) {
  std::lock_guard lock(mutex_);
  consumers_.erase(std::remove(consumers_.begin(), consumers_.end(), consumer), consumers_.end());
}

void IqBlockFanOut::hand(std::span<const IqSample> block) const {
  std::lock_guard lock(mutex_);
  for (IqBlockConsumer* consumer : consumers_) consumer->takeIqBlock(block);
}

bool IqBlockFanOut::empty() const {
  std::lock_guard lock(mutex_);
  return consumers_.empty();
}

}  // namespace zembrix
