// The IQ input hands each block of samples it reads to every consumer in
// turn: the control channel's demodulator is one, a voice channel's another.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "iq/iq_format.h"

namespace zembrix {

class IqBlockConsumer {
 public:
  virtual ~IqBlockConsumer() = default;
  // One block at the input's rate and centre, in the order read. Called on the
  // thread that reads the input; the block is only valid during the call.
  virtual void takeIqBlock(std::span<const IqSample> block) = 0;
};

// What every consumer needs to place a channel in the blocks.
struct IqSpan {
  double sampleRateHz = 0;
  double centreHz = 0;
  // Whether frequency lies inside the span with halfWidthHz of room either side.
  bool holds(double frequencyHz, double halfWidthHz) const;
};

class IqBlockFanOut {
 public:
  // The consumer must outlive its place in the list.
  void add(IqBlockConsumer* consumer);
  // After remove() returns, the consumer is handed nothing more.
  void remove(IqBlockConsumer* consumer);
  void hand(std::span<const IqSample> block) const;
  bool empty() const;

 private:
  // Consumers come and go on the main loop while the reading thread hands blocks.
  mutable std::mutex mutex_;
  std::vector<IqBlockConsumer*> consumers_;
};

}  // namespace zembrix
