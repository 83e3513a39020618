// Arbitrary control-channel messages, of every kind and in any order, through
// the dispatcher into the followed system and its files, after a built-in
// scene has brought the system to life. After every message: no group is on
// two channels, a call's target and caller are parties of its channel, the
// party counts match the positions held, patches hold only groups the group
// list still has, and the screen's text position stays on its 43 by 80 grid
// (every cell index is checked as the grid is written).
#include <cstring>
#include <vector>

#include "fuzzed_system.h"

namespace zembrix::fuzzing {
namespace {

// Every word of every scene: real messages of each kind, for the fuzzer to
// move to other channels and groups.
const std::vector<std::uint32_t>& sceneWords() {
  static const std::vector<std::uint32_t> words = [] {
    std::vector<std::uint32_t> all;
    for (const SynthScene& scene : synthScenes()) {
      for (const SynthFrame& frame : scene.frames) all.insert(all.end(), {frame.first, frame.second});
    }
    return all;
  }();
  return words;
}

constexpr std::uint32_t channelBits = 0x1F << 15;
constexpr std::uint32_t groupBits = 0x7FF;

// op bits 0-1: the word as given, or a scene's word (picked by its high 16
// bits) given the channel, the group or both from the low bits.
std::uint32_t wordFor(std::uint8_t op, std::uint32_t bits) {
  if ((op & 3) == 0) return bits & 0x0FFFFFFF;
  std::uint32_t word = sceneWords()[(bits >> 16) % sceneWords().size()];
  const std::uint32_t channel = (bits & 0x1F) << 15;
  const std::uint32_t group = (bits >> 5) & groupBits;
  if ((op & 1) != 0) word = (word & ~channelBits) | channel;
  if ((op & 2) != 0) word = (word & ~groupBits) | group;
  return word;
}

}  // namespace
}  // namespace zembrix::fuzzing

// The first byte picks the scene played first (or none); then five bytes a
// message: an op byte (bits 0-1 how the word is made, bit 2 a message that
// failed its check, bits 3-5 the seconds that pass before it) and four bytes,
// little-endian, the word is made from.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zembrix;
  using namespace zembrix::fuzzing;
  if (size == 0) return 0;
  const SynthScene* scene = startFuzzedSite(data[0]);
  survivesOrStopsCleanly([&] {
    RecordingFollower follower(siteFolder(), MaskMode::none, startTime);
    double seconds = playChosenScene(follower, scene);
    for (std::size_t at = 1; at + 5 <= size; at += 5) {
      const std::uint8_t op = data[at];
      std::uint32_t bits;
      std::memcpy(&bits, data + at + 1, sizeof bits);
      seconds += ((op >> 3) & 7) + messageSeconds;
      play(follower, makeControlMessage(wordFor(op, bits), (op >> 2) & 1, 0), seconds);
    }
    follower.finish();
  });
  return 0;
}
