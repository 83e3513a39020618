// Test-signal generator for signals of any length: frames become audio a block
// at a time, the very samples synthAudio makes of the whole, in bounded memory.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "synth/audio_synth.h"
#include "synth/frame_synth.h"

namespace zembrix {

class SynthAudioStream {
 public:
  using FrameAt = std::function<SynthFrame(std::uint64_t index)>;
  static constexpr std::uint64_t blockFrames = 100;

  // Noise, when asked for, is scaled to the first block's power, as the whole
  // signal's is not known in advance; a signal of one block equals synthAudio's.
  SynthAudioStream(FrameAt frameAt, std::uint64_t frameCount, SiteKind site, const AudioSynthOptions& options);

  // The next samples, at most a block's; empty once every frame is played.
  std::span<const float> next();
  std::uint64_t framesPlayed() const { return nextFrame_; }

 private:
  BitVector bitsOfFrames(std::uint64_t first, std::uint64_t end) const;
  std::uint64_t sampleAtFrame(std::uint64_t frame) const;
  void addNoiseAndOffset();

  FrameAt frameAt_;
  std::uint64_t frameCount_;
  SiteKind site_;
  AudioSynthOptions options_;
  std::uint64_t nextFrame_ = 0;
  std::vector<float> block_;
  std::optional<std::normal_distribution<double>> noise_;
  std::mt19937 random_;
};

}  // namespace zembrix
