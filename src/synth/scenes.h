// Built-in scenes: short control-channel sequences for demonstrations and
// set-up checks, and how a sequence is played for a given time.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "synth/frame_synth.h"

namespace zembrix {

enum class SceneMessageKind {
  site,
  idle,
  groupAssignment,
  callerCall,
  affiliation,
  patch,
  individualCall,
  // Extended addressing: one message a frame.
  extendedSite,
  extendedControlChannel,
  extendedGroupCall,
  extendedIndividualCall,
  extendedPatch,
  extendedUnitEnable,
};

struct SynthScene {
  std::string_view name;
  std::string_view description;
  std::span<const SynthFrame> frames;  // one pass; scenes repeat
  std::span<const SceneMessageKind> kinds;  // every kind of message the scene sends
  bool extended = false;                    // an extended-addressing site's
};

std::span<const SynthScene> synthScenes();
const SynthScene* findScene(std::string_view name);

// How many frames framesForSeconds gives for content of that many frames.
std::uint64_t frameCountForSeconds(std::size_t contentFrames, double seconds, int bitRate);

// The content repeated, the last pass cut short, to fill `seconds` at the
// bit rate; at least one whole pass.
std::vector<SynthFrame> framesForSeconds(std::span<const SynthFrame> content, double seconds, int bitRate);

// A decoder hands over the second message of a frame only at the sync after
// next: two idle frames at the end let every word through.
inline constexpr std::size_t closingFrameCount = 2;
void appendClosingFrames(std::vector<SynthFrame>& frames);

}  // namespace zembrix
