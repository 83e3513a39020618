#include "synth/scenes.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "synth/message_words.h"

namespace zembrix {

namespace {

using Kind = SceneMessageKind;

// Site 5 keeps its control channel on channel 1 and announces it every other frame.
constexpr std::uint32_t site = siteWord(5, 1);
constexpr SynthFrame siteFrame{site, idleWord};
constexpr SynthFrame idleFrame{idleWord, idleWord};

constexpr SynthFrame siteFrames[] = {siteFrame, idleFrame, siteFrame, idleFrame, siteFrame, idleFrame};
constexpr Kind siteKinds[] = {Kind::site, Kind::idle};

// Groups 100, 201 and 305 talk on channels 2, 3 and 4; radio 1234 keys up on group 100.
constexpr SynthFrame callFrames[] = {
    siteFrame,
    {groupAssignmentWord(2, 100), groupAssignmentWord(3, 201)},
    callerCallFrame(2, 100, 1234),
    {groupAssignmentWord(4, 305), idleWord},
    siteFrame,
    {groupAssignmentWord(2, 100), groupAssignmentWord(3, 201)},
    {groupAssignmentWord(4, 305), idleWord},
    idleFrame,
};
constexpr Kind callKinds[] = {Kind::site, Kind::idle, Kind::groupAssignment, Kind::callerCall};

// A scene told in phases, each a block of frames repeated so many times.
struct ScenePhase {
  std::span<const SynthFrame> block;
  std::size_t repeats;
};

constexpr std::size_t frameCountOf(std::span<const ScenePhase> phases) {
  std::size_t count = 0;
  for (const ScenePhase& phase : phases) count += phase.block.size() * phase.repeats;
  return count;
}

template <std::size_t frameCount>
constexpr std::array<SynthFrame, frameCount> framesOfPhases(std::span<const ScenePhase> phases) {
  std::array<SynthFrame, frameCount> frames{};
  std::size_t next = 0;
  for (const ScenePhase& phase : phases)
    for (std::size_t i = 0; i < phase.repeats; ++i)
      for (const SynthFrame& frame : phase.block) frames[next++] = frame;
  return frames;
}

// Following the most important call: group 100 talks on channel 2, group 201
// joins on channel 3, then patch 400 of groups 305 and 306 is called on
// channel 5 while both groups go on. The calls are refreshed every fourth
// frame, well within the time an unrefreshed call stays active. Radio 4321
// joining group 306 closes the scene, so a log shows it was played to its end.
constexpr SynthFrame oneCallFrames[] = {siteFrame, {groupAssignmentWord(2, 100), idleWord}, idleFrame, idleFrame};
constexpr SynthFrame twoCallsFrames[] = {siteFrame, {groupAssignmentWord(2, 100), groupAssignmentWord(3, 201)},
                                         idleFrame, idleFrame};
constexpr SynthFrame patchCallFrames[] = {
    siteFrame,
    {patchWord(400, 305), patchWord(400, 306)},
    {groupAssignmentWord(5, 400), groupAssignmentWord(2, 100)},
    {groupAssignmentWord(3, 201), idleWord},
};
constexpr SynthFrame lastFrames[] = {{affiliationWord(4321, 306), idleWord}};

// About 3.2 seconds at 9600 bit/s.
constexpr ScenePhase followPhases[] = {
    {siteFrames, 1}, {oneCallFrames, 5}, {twoCallsFrames, 10}, {patchCallFrames, 10}, {lastFrames, 1}};
constexpr auto followFrames = framesOfPhases<frameCountOf(followPhases)>(followPhases);
constexpr Kind followKinds[] = {Kind::site, Kind::idle, Kind::groupAssignment, Kind::patch, Kind::affiliation};

// Radio 4321 joins group 201.
constexpr SynthFrame affiliationFrames[] = {
    siteFrame, {affiliationWord(4321, 201), idleWord}, idleFrame, siteFrame, idleFrame, idleFrame,
};
constexpr Kind affiliationKinds[] = {Kind::site, Kind::idle, Kind::affiliation};

// Patch 400 joins groups 100 and 201; a call to the patch follows on channel 5.
constexpr SynthFrame patchFrames[] = {
    siteFrame,
    {patchWord(400, 100), patchWord(400, 201)},
    {groupAssignmentWord(5, 400), idleWord},
    siteFrame,
    {patchWord(400, 100), patchWord(400, 201)},
    {groupAssignmentWord(5, 400), idleWord},
};
constexpr Kind patchKinds[] = {Kind::site, Kind::idle, Kind::patch, Kind::groupAssignment};

// Everything the screen shows, in rounds of 14 frames (0.42 s at 9600 bit/s):
// group calls, one with its caller; radio 4321 joining group 201; radio 2001
// calling radio 2002 on channel 6; an emergency call of group 410 on channel
// 5; an interconnect call of radio 3001 on channel 7. Patch 400 of groups 100
// and 305 is announced and called on channel 4 in the first 10 rounds only, so
// it forms and, about 9 s without announcements being well over its 3 s life
// and the 5 s between expiry checks, expires before the next pass forms it again.
constexpr std::size_t demoRoundFrames = 14;
constexpr std::size_t demoPatchRounds = 10;
constexpr std::size_t demoRounds = 32;
constexpr std::array<SynthFrame, demoRoundFrames * demoRounds> demoFrames = [] {
  std::array<SynthFrame, demoRoundFrames * demoRounds> frames{};
  for (std::size_t round = 0; round < demoRounds; ++round) {
    const bool patched = round < demoPatchRounds;
    const SynthFrame patchFrame = patched ? SynthFrame{patchWord(400, 100), patchWord(400, 305)} : idleFrame;
    const std::uint32_t channel4 = groupAssignmentWord(4, patched ? 400 : 305);
    const SynthFrame roundFrames[demoRoundFrames] = {
        siteFrame,
        {groupAssignmentWord(2, 100), idleWord},
        callerCallFrame(2, 100, 1234),
        siteFrame,
        {affiliationWord(4321, 201), groupAssignmentWord(2, 100)},
        {groupAssignmentWord(3, 201), idleWord},
        siteFrame,
        patchFrame,
        {channel4, groupAssignmentWord(2, 100)},
        individualCallFrame(6, 2001, 2002),
        siteFrame,
        {groupAssignmentWord(3, 201), channel4},
        {individualAssignmentWord(6, 2001), groupAssignmentWord(5, 410, true)},
        {individualAssignmentWord(7, 3001, false, true), idleWord},
    };
    for (std::size_t i = 0; i < demoRoundFrames; ++i) frames[round * demoRoundFrames + i] = roundFrames[i];
  }
  return frames;
}();
constexpr Kind demoKinds[] = {Kind::site,        Kind::idle,  Kind::groupAssignment, Kind::callerCall,
                              Kind::affiliation, Kind::patch, Kind::individualCall};

// A busy site for speed measurements: hardly an idle word, calls on channels
// 2 to 27 whose groups and radios change all the time, callers, individual
// calls, affiliations of many radios, patches and calls to them.
constexpr std::size_t busyFrameCount = 120;
constexpr std::array<SynthFrame, busyFrameCount> busyFrames = [] {
  std::array<SynthFrame, busyFrameCount> frames{};
  for (std::uint32_t i = 0; i < busyFrameCount; ++i) {
    const std::uint32_t round = i / 6;  // each round of six frames moves to other channels
    const std::uint32_t group = 100 + (i * 7) % 60;
    const std::uint32_t radio = 1000 + (i * 37) % 400;
    const std::uint32_t radioChannel = 22 + round % 4;
    const std::uint32_t patch = 500 + round % 3;
    switch (i % 6) {
      case 0: frames[i] = {site, affiliationWord(radio, group)}; break;
      case 1: frames[i] = callerCallFrame(2 + round % 20, group, radio); break;
      case 2:
        frames[i] = {groupAssignmentWord(2 + (round + 10) % 20, group + 3),
                     groupAssignmentWord(2 + (round + 5) % 20, group + 1)};
        break;
      case 3: frames[i] = individualCallFrame(radioChannel, radio, radio + 1); break;
      case 4: frames[i] = {patchWord(patch, group), groupAssignmentWord(26 + round % 2, patch)}; break;
      default:
        frames[i] = {individualAssignmentWord(radioChannel, radio), affiliationWord(radio + 2, group + 5)};
        break;
    }
  }
  return frames;
}();
constexpr Kind busyKinds[] = {Kind::site,        Kind::groupAssignment, Kind::callerCall,
                              Kind::affiliation, Kind::patch,           Kind::individualCall};

// An extended-addressing site, 243 with its control channel on channel 1, as
// heard on air: group 84 called by radio 199670 on channel 5 (digital), group
// 1123 by 271985 on channel 3 (analog), radio 0x54321 calling 0x12345 on
// channel 4, patch 400 of groups 100 and 201 called by 0xABCDE on channel 6,
// and radio 8391 disabled. The site message comes every third frame or so.
constexpr SynthFrame eaSite = extendedSiteFrame(243);
constexpr SynthFrame eaFrames[] = {
    eaSite,
    extendedControlChannelFrame(1),
    extendedGroupCallFrame(5, 84, 199670),
    eaSite,
    extendedGroupCallFrame(3, 1123, 271985, false),
    extendedIndividualCallFrame(4, 0x12345, 0x54321),
    eaSite,
    extendedPatchFrame(400, 100),
    extendedPatchFrame(400, 201),
    eaSite,
    extendedGroupCallFrame(6, 400, 0xABCDE),
    extendedGroupCallFrame(5, 84, 199670),
    eaSite,
    extendedUnitEnableFrame(8391),
    extendedControlChannelFrame(1),
    eaSite,
    extendedGroupCallFrame(3, 1123, 271985, false),
    extendedIndividualCallFrame(4, 0x12345, 0x54321),
};
constexpr Kind eaKinds[] = {Kind::extendedSite,           Kind::extendedControlChannel, Kind::extendedGroupCall,
                            Kind::extendedIndividualCall, Kind::extendedPatch,          Kind::extendedUnitEnable};

constexpr SynthScene scenes[] = {
    {"site", "site 5 announcing its control channel 1, idle words between", siteFrames, siteKinds},
    {"calls", "group calls on channels 2, 3 and 4, one with its caller", callFrames, callKinds},
    {"follow", "groups 100 and 201 on channels 2 and 3, then patch 400 of 305 and 306 on channel 5 (3 s a pass)",
     followFrames, followKinds},
    {"affiliation", "radio 4321 affiliating with group 201", affiliationFrames, affiliationKinds},
    {"patch", "patch 400 of groups 100 and 201, called on channel 5", patchFrames, patchKinds},
    {"demo", "all of the above on one site, an individual call, an emergency, an interconnect, a patch that expires", demoFrames, demoKinds},
    {"busy", "a busy site: calls on 26 channels, callers, individual calls, affiliations, patches", busyFrames,
     busyKinds},
    {"ea", "extended-addressing site 243: group calls with 20-bit callers, an individual call, a patch, a disable",
     eaFrames, eaKinds, true},
};

}  // namespace

std::span<const SynthScene> synthScenes() { return scenes; }

const SynthScene* findScene(std::string_view name) {
  const auto found = std::find_if(std::begin(scenes), std::end(scenes),
                                  [name](const SynthScene& scene) { return scene.name == name; });
  return found == std::end(scenes) ? nullptr : &*found;
}

std::uint64_t frameCountForSeconds(std::size_t contentFrames, double seconds, int bitRate) {
  // Less a hair, so that a whole number of frames is not pushed up by rounding.
  const double wanted = std::ceil(seconds * bitRate / synthFrameLength - 1e-9);
  return std::max<std::uint64_t>(contentFrames, static_cast<std::uint64_t>(std::max(0.0, wanted)));
}

std::vector<SynthFrame> framesForSeconds(std::span<const SynthFrame> content, double seconds, int bitRate) {
  std::vector<SynthFrame> frames;
  if (content.empty()) return frames;
  const std::uint64_t count = frameCountForSeconds(content.size(), seconds, bitRate);
  frames.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) frames.push_back(content[i % content.size()]);
  return frames;
}

void appendClosingFrames(std::vector<SynthFrame>& frames) {
  frames.insert(frames.end(), closingFrameCount, SynthFrame{idleWord, idleWord});
}

}  // namespace zembrix
