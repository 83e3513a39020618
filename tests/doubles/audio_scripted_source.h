// An audio source that hands out given samples in blocks of a given size.
#pragma once

#include <algorithm>
#include <vector>

#include "platform/devices/audio_source.h"

namespace zembrix::testing {

class ScriptedAudioSource : public AudioSource {
 public:
  ScriptedAudioSource(std::vector<float> samples, double rateHz, bool live = false,
                      std::size_t blockLimit = 1000)
      : samples_(std::move(samples)), rateHz_(rateHz), live_(live), blockLimit_(blockLimit) {}

  // Starts over at the end, for ever.
  void repeat() { repeat_ = true; }
  // A sender that stops: after the samples nothing comes, but the input never ends.
  void keepOpen() { keepOpen_ = true; }

  std::size_t read(std::span<float> out) override {
    // A live source sometimes has nothing yet.
    if (live_ && (reads_++ % 3) == 1) return 0;
    if (repeat_ && position_ == samples_.size()) position_ = 0;
    std::size_t count = std::min({out.size(), blockLimit_, samples_.size() - position_});
    std::copy_n(samples_.begin() + static_cast<std::ptrdiff_t>(position_), count, out.begin());
    position_ += count;
    return count;
  }
  bool atEnd() const override { return !repeat_ && !keepOpen_ && position_ == samples_.size(); }
  double sampleRateHz() const override { return rateHz_; }
  bool isLive() const override { return live_; }

 private:
  std::vector<float> samples_;
  double rateHz_;
  bool live_;
  std::size_t blockLimit_;
  std::size_t position_ = 0;
  std::size_t reads_ = 0;
  bool repeat_ = false;
  bool keepOpen_ = false;
};

}  // namespace zembrix::testing
