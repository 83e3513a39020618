// A slicer port whose watched pin is driven by discriminator audio: the audio
// slicer's crossings become modem-status changes, timed on the sample clock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "decode/audio_slicer.h"
#include "decode/capture.h"
#include "platform/common/clock.h"
#include "platform/common/settings.h"
#include "platform/devices/audio_source.h"
#include "platform/pc/serial_line.h"

namespace zembrix {

// Time as far as the audio has been read: origin + samples / rate.
class SampleClock : public Clock {
 public:
  SampleClock(std::int64_t originNs, double rateHz) : originNs_(originNs), rateHz_(rateHz) {}
  std::int64_t nanoseconds() override { return at(samples_.load(std::memory_order_acquire)); }
  std::int64_t at(double samples) const;
  std::int64_t atSeconds(double seconds) const;
  void advance(std::uint64_t samples) { samples_.fetch_add(samples, std::memory_order_release); }

 private:
  std::int64_t originNs_;
  double rateHz_;
  std::atomic<std::uint64_t> samples_{0};
};

class AudioLine : public SerialLine {
 public:
  // originNs: the program-clock time of the first sample; pinInverted: the
  // decoder's polarity, which the slicer's held-back crossings follow.
  AudioLine(std::unique_ptr<AudioSource> source, int bitRate, std::uint8_t pinMask, std::int64_t originNs,
            const std::atomic<bool>& pinInverted = settings().invertSlicer);
  ~AudioLine() override;

  // The line carries no data and no control outputs: all of it is accepted and ignored.
  void setSpeed(unsigned) override {}
  void setFraming(int, char, int) override {}
  void setModemControl(bool, bool) override {}
  void write(std::uint8_t) override {}
  bool transmitterReady() override { return true; }
  std::uint8_t modemInputs() override;
  // With nullptr a pumping thread is stopped first, so no report is under way
  // once it returns; the next sink starts it again.
  void watchModemInputs(ModemStatusSink* sink) override;

  void setPinMask(std::uint8_t mask) { pinMask_.store(mask, std::memory_order_relaxed); }
  // From now on each change waits for room in `room` before it is reported, so a
  // burst (the slicer's held-back crossings) or a source faster than the
  // consumer holds the line back instead of overrunning it. Set before pumping;
  // a room emptied by another thread (the ring's) needs the line pumped on its own.
  void waitForRoomIn(EdgeRoom* room) { room_ = room; }

  // Reads and slices one block of audio, reporting its crossings before it
  // returns. False once the input has ended.
  bool pumpBlock();
  // Reads to the end of the input as fast as it is delivered.
  void pumpAll();
  // Reads on a thread of its own: a live source as it delivers, a file at real speed.
  void startPumping();
  void stopPumping();
  bool pumping() const { return pump_.joinable(); }

  bool ended() const { return ended_.load(std::memory_order_acquire); }
  // Whether the audio comes at its sender's pace (capture, pipe, network) rather than from a file.
  bool isLive() const { return source_->isLive(); }
  // Once ended(): empty when the input ended, else why it could not be read on.
  std::string readError() const { return source_->error(); }
  // Times the capture device overran, each losing samples.
  std::uint64_t captureOverruns() const { return source_->overruns(); }
  SampleClock& sampleClock() { return clock_; }
  const AudioSlicer& slicer() const { return slicer_; }
  // A block never holds more samples than this.
  static constexpr std::size_t blockSamples = 4096;

 private:
  void crossing(double timeSeconds, bool pinSet);
  void pumpLoop();

  std::unique_ptr<AudioSource> source_;
  SampleClock clock_;
  AudioSlicer slicer_;
  std::vector<float> block_;
  std::vector<std::int16_t> shortBlock_;  // the same, from a source of 16-bit samples
  std::atomic<std::uint8_t> pinMask_;
  std::atomic<bool> pinSet_{false};
  std::atomic<ModemStatusSink*> sink_{nullptr};
  EdgeRoom* room_ = nullptr;
  std::atomic<bool> ended_{false};
  std::atomic<bool> stopping_{false};
  std::mutex stopMutex_;
  std::condition_variable stopped_;
  std::thread pump_;
  bool resumeWhenWatched_ = false;
};

}  // namespace zembrix
