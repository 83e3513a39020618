#include "pipeline/voice_audio_feed.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/devices/sound_file_writer.h"

namespace zembrix {
namespace {

constexpr std::size_t blockSamples = 960;  // 20 ms

std::int16_t toSample(float value) {
  return static_cast<std::int16_t>(std::clamp(std::lround(value * 32768.0f), -32768L, 32767L));
}

}  // namespace

VoiceAudioFeed::VoiceAudioFeed(std::unique_ptr<AudioSource> source, Sink sink)
    : source_(std::move(source)), sink_(std::move(sink)), thread_([this] { run(); }) {}

VoiceAudioFeed::~VoiceAudioFeed() { stop(); }

void VoiceAudioFeed::stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

void VoiceAudioFeed::run() {
  std::vector<float> read(blockSamples);
  std::vector<std::int16_t> samples;
  while (!stopping_ && !source_->atEnd()) {
    std::size_t got = source_->read(read);
    if (got == 0) continue;
    samples.resize(got);
    std::transform(read.begin(), read.begin() + static_cast<std::ptrdiff_t>(got), samples.begin(), &toSample);
    sink_(samples);
  }
}

VoiceAudioOpened openVoiceAudio(const std::string& input) {
  if (!takesRawRate(input)) {
    return {nullptr, "TRACKVOICEAUDIO=" + input + ": should be udp:[addr:]port, alsa:DEVICE or - (standard input)"};
  }
  AudioInput opened = openAudioSource(input, AudioOptions{voiceFeedRateHz, 9600});
  if (!opened.source) return {nullptr, "TRACKVOICEAUDIO: " + opened.error};
  return {std::move(opened.source), ""};
}

}  // namespace zembrix
