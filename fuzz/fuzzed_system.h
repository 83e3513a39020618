// A followed system to fuzz, in a scratch folder, with the invariants checked
// after every message: no group on two
// channels, a call's target and caller are parties of its channel, the party
// counts match the positions held, patches hold only groups the group list
// still has, and the screen's text position stays on its 43 by 80 grid.
#pragma once

#include <filesystem>
#include <map>
#include <set>

#include "decode/control_channel_decoder.h"
#include "fuzz_support.h"
#include "pipeline/recording_follower.h"
#include "platform/pc/text_screen.h"
#include "synth/scenes.h"
#include "system/trunk_sys.h"

namespace zembrix::fuzzing {

inline bool isRadio(const designation* d) { return d->kind == 'I'; }

inline void checkChannel(const frequencyAssignment& channel, std::map<const designation*, int>& groupChannels) {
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

inline void checkSystem(TrunkSys& system) {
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


inline constexpr std::uint32_t startTime = 1700000000;
inline constexpr double messageSeconds = 288.0 / 9600 / 2;

inline void play(RecordingFollower& follower, const ControlMessage& message, double seconds) {
  follower.accept({seconds, message});
  if (TrunkSys* system = follower.system()) checkSystem(*system);
}

// A scene played from the reset state gives the same system every time, so its
// invariants are checked on its first play in this process; checking it again
// before every input would find nothing new and cost most of the run.
inline bool firstPlay(const SynthScene& scene) {
  static std::set<const SynthScene*> played;
  return played.insert(&scene).second;
}

// The scene's words, as the decoder would hand them over.
inline double playScene(RecordingFollower& follower, const SynthScene& scene) {
  const bool check = firstPlay(scene);
  double seconds = 0;
  for (const SynthFrame& frame : scene.frames) {
    for (std::uint32_t word : {frame.first, frame.second}) {
      follower.accept({seconds, makeControlMessage(word, 0, 0)});
      if (TrunkSys* system = follower.system(); check && system != nullptr) checkSystem(*system);
      seconds += messageSeconds;
    }
  }
  return seconds;
}

inline std::string siteFolder() { return (scratchFolder() / "site").string(); }

inline void freshFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(siteFolder(), ignored);
  std::filesystem::create_directories(siteFolder());
}

// A fresh program state, screen and site folder for an input, and the scene
// its first byte chooses: null for the choice past the last scene.
inline const SynthScene* startFuzzedSite(std::uint8_t choice) {
  resetProgramState();
  screen().clear();
  freshFolder();
  const auto scenes = synthScenes();
  const std::size_t picked = choice % (scenes.size() + 1);
  return picked < scenes.size() ? &scenes[picked] : nullptr;
}

// Plays the chosen scene, if any, into the follower; the seconds it took.
inline double playChosenScene(RecordingFollower& follower, const SynthScene* scene) {
  return scene ? playScene(follower, *scene) : 0.0;
}


}  // namespace zembrix::fuzzing
