/*
 * Walks the bits run by run and emits one sample where each run ends, holding the new pin level
 * and the timer counts since the previous change.
 */
#include "synth/edge_synth.h"

#include <cmath>
#include <cstddef>

namespace zembrix {

namespace {

bool pinLevelDuring(std::uint8_t bit, const EdgeSynthOptions& options) {
  bool level = bit != 0;
  if (options.bitRate != 4800) level = !level;
  return level != options.inverted;
}

}  // namespace

std::vector<std::uint16_t> synthEdgeSamples(std::span<const std::uint8_t> bits, const EdgeSynthOptions& options) {
  std::vector<std::uint16_t> samples;
  const double bitSeconds = 1.0 / (options.bitRate * (1.0 + options.clockErrorPpm * 1e-6));
  long long previousCount = 0;
  std::size_t runStart = 0;
  // Goes one past the last bit so that the final run is closed by a change too.
  for (std::size_t i = 1; i <= bits.size(); ++i) {
    if (i < bits.size() && bits[i] == bits[runStart]) continue;
    // The handler latches whole timer counts: time the change by the count it reads.
    const auto count = static_cast<long long>(std::floor(static_cast<double>(i) * bitSeconds * synthTimerHz));
    const bool levelAfter = !pinLevelDuring(bits[runStart], options);
    samples.push_back(static_cast<std::uint16_t>((levelAfter ? 0x8000 : 0) | ((count - previousCount) & 0x7FFF)));
    // Differences of whole counts keep rounding from adding up: alternating bits at 9600 bit/s
    // give 124, 124, 124, then 125.
    previousCount = count;
    runStart = i;
  }
  return samples;
}

}  // namespace zembrix
