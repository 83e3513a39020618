// How many file descriptors the test process holds: a stop that does not end
// the process (a test's, a fuzzer's) must not leave a file open behind it.
#pragma once

#include <filesystem>
#include <iterator>

namespace zembrix::testing {

inline long openDescriptors() {
  return static_cast<long>(
      std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator{}));
}

}  // namespace zembrix::testing
