#include "synth/audio_stream.h"

#include <algorithm>

namespace zembrix {

namespace {
// One frame either side of a block is far more than the filter reaches.
constexpr std::uint64_t marginFrames = 1;
}  // namespace

SynthAudioStream::SynthAudioStream(FrameAt frameAt, std::uint64_t frameCount, SiteKind site,
                                   const AudioSynthOptions& options)
    : frameAt_(std::move(frameAt)),
      frameCount_(frameCount),
      site_(site),
      options_(options),
      random_(options.noiseSeed) {}

BitVector SynthAudioStream::bitsOfFrames(std::uint64_t first, std::uint64_t end) const {
  BitVector bits;
  bits.reserve((end - first) * synthFrameLength);
  for (std::uint64_t i = first; i < end; ++i) {
    const SynthFrame frame = frameAt_(i);
    appendFrameBits(bits, synthOnAirMessage(frame.first, site_), synthOnAirMessage(frame.second, site_));
  }
  return bits;
}

// Block edges come from the one rule that counts the whole signal's samples,
// so the blocks meet without a gap or an overlap.
std::uint64_t SynthAudioStream::sampleAtFrame(std::uint64_t frame) const {
  return synthSampleCount(frame * synthFrameLength, options_);
}

std::span<const float> SynthAudioStream::next() {
  if (nextFrame_ >= frameCount_) return {};
  const std::uint64_t end = std::min(frameCount_, nextFrame_ + blockFrames);
  const std::uint64_t firstBitFrame = nextFrame_ - std::min(nextFrame_, marginFrames);
  const BitVector bits = bitsOfFrames(firstBitFrame, std::min(frameCount_, end + marginFrames));
  const std::uint64_t firstSample = sampleAtFrame(nextFrame_);
  block_.resize(sampleAtFrame(end) - firstSample);
  shapeAudio(bits, firstBitFrame * synthFrameLength, firstSample, block_, options_);
  addNoiseAndOffset();
  nextFrame_ = end;
  return block_;
}

void SynthAudioStream::addNoiseAndOffset() {
  if (options_.snrDb) {
    if (!noise_) noise_.emplace(0.0, noiseRms(meanPower(block_), *options_.snrDb));
    for (float& s : block_) s = static_cast<float>(s + (*noise_)(random_));
  }
  if (options_.dcOffset != 0) {
    for (float& s : block_) s = static_cast<float>(s + options_.dcOffset);
  }
}

}  // namespace zembrix
