#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <variant>
#include <vector>

#include "platform/devices/audio_source.h"

namespace zembrix::testing {

// A capture device played from a script: each read takes the next step,
// frames or an error code; with no step left the wait times out.
class FakePcmCapture : public PcmCapture {
 public:
  using Frames = std::vector<std::int16_t>;
  struct Error {
    int code;  // negative, as the library gives it
  };
  using Step = std::variant<Frames, Error>;

  int wait(int) override {
    ++waits;
    if (steps.empty()) return 0;
    if (const Error* error = std::get_if<Error>(&steps.front()); error && waitFails) {
      steps.pop_front();
      return error->code;
    }
    return 1;
  }
  long readFrames(std::int16_t* frames, unsigned long count) override {
    Step step = steps.front();
    steps.pop_front();
    if (const Error* error = std::get_if<Error>(&step)) return error->code;
    const Frames& given = std::get<Frames>(step);
    std::size_t taken = std::min<std::size_t>(given.size(), count);
    std::copy_n(given.begin(), taken, frames);
    return static_cast<long>(taken);
  }
  int recover(int error) override {
    recovered.push_back(error);
    return recoverResult;
  }
  int pollDescriptor() const override { return -1; }

  std::deque<Step> steps;
  // An error step is given by the wait (as an overrun found while waiting) rather than the read.
  bool waitFails = false;
  int recoverResult = 0;
  std::vector<int> recovered;
  int waits = 0;
};

}  // namespace zembrix::testing
