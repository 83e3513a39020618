#include "iq/iq_audio_source.h"

#include <algorithm>
#include <cstring>

namespace zembrix {

IqAudioSource::IqAudioSource(std::unique_ptr<IqByteSource> bytes, IqFormat format, const IqSpan& span,
                             double controlHz)
    : bytes_(std::move(bytes)),
      format_(format),
      span_(span),
      chain_(span, controlHz, [this](std::span<const float> audio) { audio_.insert(audio_.end(), audio.begin(), audio.end()); }),
      raw_(blockSamples * iqSampleBytes(format)),
      samples_(blockSamples) {
  blocks_.add(&chain_);
}

bool IqAudioSource::atEnd() const { return bytes_->atEnd() && audioStart_ >= audio_.size(); }

bool IqAudioSource::pumpIq() {
  std::size_t got = bytes_->read(std::span(raw_).subspan(rawHeld_));
  if (got == 0) return false;
  const std::size_t have = rawHeld_ + got;
  const std::size_t count = convertIq(format_, std::span<const std::uint8_t>(raw_.data(), have), samples_.data());
  const std::size_t used = count * iqSampleBytes(format_);
  rawHeld_ = have - used;
  std::memmove(raw_.data(), raw_.data() + used, rawHeld_);
  samplesRead_.fetch_add(count, std::memory_order_relaxed);
  blocks_.hand(std::span<const IqSample>(samples_.data(), count));
  return true;
}

std::size_t IqAudioSource::read(std::span<float> samples) {
  if (audioStart_ >= audio_.size()) {
    audio_.clear();
    audioStart_ = 0;
    // A block may end short of the chain's next audio sample: read on until one comes or nothing does.
    while (audio_.empty() && pumpIq()) {
    }
  }
  const std::size_t count = std::min(samples.size(), audio_.size() - audioStart_);
  std::copy_n(audio_.begin() + static_cast<std::ptrdiff_t>(audioStart_), count, samples.begin());
  audioStart_ += count;
  return count;
}

}  // namespace zembrix
