// The followed receiver's audio (udp:[addr:]port, alsa:DEVICE or - for
// standard input, raw signed 16-bit mono at 48 kHz) read on a thread of its
// own and handed to the recorder as the followed call's audio.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>

#include "platform/devices/audio_source.h"

namespace zembrix {

class VoiceAudioFeed {
 public:
  using Sink = std::function<void(std::span<const std::int16_t>)>;

  VoiceAudioFeed(std::unique_ptr<AudioSource> source, Sink sink);
  ~VoiceAudioFeed();
  VoiceAudioFeed(const VoiceAudioFeed&) = delete;
  VoiceAudioFeed& operator=(const VoiceAudioFeed&) = delete;

  void stop();

 private:
  void run();

  std::unique_ptr<AudioSource> source_;
  Sink sink_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

struct VoiceAudioOpened {
  std::unique_ptr<AudioSource> source;
  std::string error;  // names TRACKVOICEAUDIO, the input and the reason
};

// Only live inputs: a sound file has no call it belongs to.
VoiceAudioOpened openVoiceAudio(const std::string& input);

}  // namespace zembrix
