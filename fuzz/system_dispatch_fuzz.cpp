// Arbitrary control-channel messages, of every kind and in any order, through
// the dispatcher into the followed system and its files, after a built-in
// scene has brought the system to life. After every message: no group is on
// two channels, a call's target and caller are parties of its channel, the
// party counts match the positions held, patches hold only groups the group
// list still has, and the screen's text position stays on its 43 by 80 grid
// (every cell index is checked as the grid is written).
#include <cstring>

#include "fuzzed_system.h"

// The first byte picks the scene played first (or none); then four bytes a
// message: the 28 data bits, little-endian, with bit 28 set for a message that
// failed its check, and the seconds that pass before it (0 to 7, from bits 29-31).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zembrix;
  using namespace zembrix::fuzzing;
  if (size == 0) return 0;
  resetProgramState();
  screen().clear();
  freshFolder();
  const auto scenes = synthScenes();
  const std::size_t sceneChoice = data[0] % (scenes.size() + 1);
  survivesOrStopsCleanly([&] {
    RecordingFollower follower((scratchFolder() / "site").string(), MaskMode::none, startTime);
    double seconds = sceneChoice < scenes.size() ? playScene(follower, scenes[sceneChoice]) : 0.0;
    for (std::size_t at = 1; at + 4 <= size; at += 4) {
      std::uint32_t bits;
      std::memcpy(&bits, data + at, sizeof bits);
      seconds += (bits >> 29) * 1.0 + messageSeconds;
      play(follower, makeControlMessage(bits & 0x0FFFFFFF, (bits >> 28) & 1, 0), seconds);
    }
    follower.finish();
  });
  return 0;
}
