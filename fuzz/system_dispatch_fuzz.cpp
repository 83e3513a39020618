// Arbitrary control-channel messages, of every kind and in any order, through
// the dispatcher into the followed system and its files, after a built-in
// scene has brought the system to life. After every message: no group is on
// two channels, a call's target and caller are parties of its channel, the
// party counts match the positions held, patches hold only groups the group
// list still has, and the screen's text position stays on its 43 by 80 grid
// (every cell index is checked as the grid is written).
#include <cstring>
#include <map>

#include "decode/control_channel_decoder.h"
#include "frame/recording_follower.h"
#include "fuzz_support.h"
#include "platform/text_screen.h"
#include "synth/scenes.h"

namespace zembrix::fuzzing {
namespace {

constexpr std::uint32_t startTime = 1700000000;
constexpr double messageSeconds = 288.0 / 9600 / 2;

bool isRadio(const designation* d) { return d->kind == 'I'; }

void checkChannel(const frequencyAssignment& channel, std::map<const designation*, int>& groupChannels) {
  int radios = 0;
  int groups = 0;
  bool holdsTarget = channel.target == nullptr;
  bool holdsSource = channel.source == nullptr;
  for (int position = 0; position < channel.partyPositions(); ++position) {
    const designation* party = channel.party(position);
    if (party == nullptr) continue;
    ++(isRadio(party) ? radios : groups);
    if (!isRadio(party)) ++groupChannels[party];
    holdsTarget = holdsTarget || party == channel.target;
    holdsSource = holdsSource || party == channel.source;
  }
  require(radios == channel.radioCount && groups == channel.groupCount, "party counts differ from the positions");
  require(holdsTarget, "a call's target is not a party of its channel");
  require(holdsSource, "a call's caller is not a party of its channel");
}

void checkSystem(TrunkSys& system) {
  std::map<const designation*, int> groupChannels;
  for (const frequencyAssignment& channel : system.channelTable()) checkChannel(channel, groupChannels);
  for (const auto& [group, channels] : groupChannels) require(channels == 1, "a group on two channels");
  system.patches().forEach([&](patchedGroups* patch) {
    patch->members.forEach([&](designation* member) {
      require(system.groups().find(member->id) == member, "a patch holds a group the group list no longer has");
    });
  });
  const TextScreen& grid = screen();
  require(grid.row() >= 1 && grid.row() <= TextScreen::maxRows, "text position off the grid's rows");
  require(grid.column() >= 1 && grid.column() <= TextScreen::columns + 1, "text position off the grid's columns");
}

void play(RecordingFollower& follower, const ControlMessage& message, double seconds) {
  follower.accept({seconds, message});
  if (TrunkSys* system = follower.system()) checkSystem(*system);
}

// The scene's words, as the decoder would hand them over.
double playScene(RecordingFollower& follower, const SynthScene& scene) {
  double seconds = 0;
  for (const SynthFrame& frame : scene.frames) {
    for (std::uint32_t word : {frame.first, frame.second}) {
      play(follower, makeControlMessage(word, 0, 0), seconds);
      seconds += messageSeconds;
    }
  }
  return seconds;
}

void freshFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(scratchFolder() / "site", ignored);
  std::filesystem::create_directories(scratchFolder() / "site");
}

}  // namespace
}  // namespace zembrix::fuzzing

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
