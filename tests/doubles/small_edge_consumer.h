// A taker of a line's changes with room for only a few at a time: asked for
// room while full, it takes in all it holds, as a reader drains its ring.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "decode/capture.h"
#include "platform/pc/serial_line.h"

namespace zembrix::testing {

class SmallEdgeConsumer : public ModemStatusSink, public EdgeRoom {
 public:
  using Change = std::pair<std::uint8_t, std::int64_t>;  // inputs, time

  explicit SmallEdgeConsumer(std::size_t capacity) : capacity_(capacity) {}

  void modemInputsChanged(std::uint8_t inputs, std::int64_t timeNs) override {
    if (holding_.size() >= capacity_) ++overruns;
    holding_.push_back({inputs, timeNs});
  }
  void waitForRoom(const std::atomic<bool>&) override {
    if (holding_.size() < capacity_) return;
    takeIn();
    ++drains;
  }
  void wake() override {}

  // Everything it was given, in order.
  std::vector<Change> received() {
    takeIn();
    return taken_;
  }

  int drains = 0;
  int overruns = 0;  // changes given while it was full

 private:
  void takeIn() {
    taken_.insert(taken_.end(), holding_.begin(), holding_.end());
    holding_.clear();
  }

  std::size_t capacity_;
  std::vector<Change> holding_;
  std::vector<Change> taken_;
};

}  // namespace zembrix::testing
