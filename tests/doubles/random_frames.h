// Frames of random 28-bit words, the same for the same seed.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "synth/frame_synth.h"

namespace zembrix::testing {

inline std::vector<SynthFrame> randomFrames(int count, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<SynthFrame> frames;
  auto word = [&random] { return static_cast<std::uint32_t>(random() & 0x0FFFFFFF); };
  for (int i = 0; i < count; ++i) frames.push_back({word(), word()});
  return frames;
}

}  // namespace zembrix::testing
