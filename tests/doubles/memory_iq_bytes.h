// IQ bytes held in memory, read as a file would be (or as a live stream).
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/common/iq_byte_source.h"

namespace zembrix::testing {

class MemoryIqBytes : public IqByteSource {
 public:
  explicit MemoryIqBytes(std::vector<std::uint8_t> bytes, std::size_t largestRead = 1 << 20, bool live = false)
      : bytes_(std::move(bytes)), largestRead_(largestRead), live_(live) {}
  std::size_t read(std::span<std::uint8_t> into) override {
    const std::size_t count = std::min({into.size(), bytes_.size() - at_, largestRead_});
    std::memcpy(into.data(), bytes_.data() + at_, count);
    at_ += count;
    return count;
  }
  bool atEnd() const override { return at_ >= bytes_.size(); }
  bool isLive() const override { return live_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t at_ = 0;
  std::size_t largestRead_;
  bool live_;
};

}  // namespace zembrix::testing
