#include "decode/audio_line.h"

#include <algorithm>

#include <chrono>
#include <cmath>


namespace zembrix {

std::int64_t SampleClock::at(double samples) const { return atSeconds(samples / rateHz_); }

std::int64_t SampleClock::atSeconds(double seconds) const {
  return originNs_ + std::llround(seconds * 1e9);
}

AudioLine::AudioLine(std::unique_ptr<AudioSource> source, int bitRate, std::uint8_t pinMask,
                     std::int64_t originNs, const std::atomic<bool>& pinInverted)
    : source_(std::move(source)),
      clock_(originNs, source_->sampleRateHz()),
      slicer_(source_->sampleRateHz(), bitRate,
              [this](double timeSeconds, bool pinSet) { crossing(timeSeconds, pinSet); }, &pinInverted),
      block_(blockSamples),
      shortBlock_(blockSamples),
      pinMask_(pinMask) {}

AudioLine::~AudioLine() { stopPumping(); }

std::uint8_t AudioLine::modemInputs() {
  return pinSet_.load(std::memory_order_relaxed) ? pinMask_.load(std::memory_order_relaxed) : 0;
}

void AudioLine::watchModemInputs(ModemStatusSink* sink) {
  if (sink == nullptr && pumping() && std::this_thread::get_id() != pump_.get_id()) {
    stopPumping();
    resumeWhenWatched_ = true;
  }
  sink_.store(sink, std::memory_order_release);
  if (sink != nullptr && resumeWhenWatched_) {
    resumeWhenWatched_ = false;
    startPumping();
  }
}

void AudioLine::crossing(double timeSeconds, bool pinSet) {
  ModemStatusSink* sink = sink_.load(std::memory_order_acquire);
  if (sink && room_) room_->waitForRoom(stopping_);
  pinSet_.store(pinSet, std::memory_order_relaxed);
  if (sink) sink->modemInputsChanged(modemInputs(), clock_.atSeconds(timeSeconds));
}

bool AudioLine::pumpBlock() {
  if (ended()) return false;
  const bool shorts = source_->givesShorts();
  std::size_t count = shorts ? source_->readShorts(shortBlock_) : source_->read(block_);
  // The clock reaches the end of the block first, so no crossing lies in its future.
  clock_.advance(count);
  if (shorts)
    slicer_.process(std::span<const std::int16_t>(shortBlock_.data(), count));
  else
    slicer_.process(std::span<const float>(block_.data(), count));
  ModemStatusSink* sink = sink_.load(std::memory_order_acquire);
  if (count == 0 && source_->atEnd()) {
    slicer_.finish();
    if (sink) sink->changesReported();
    ended_.store(true, std::memory_order_release);
    return false;
  }
  if (sink) sink->changesReported();
  return true;
}

void AudioLine::pumpAll() {
  while (pumpBlock()) {
  }
}

void AudioLine::startPumping() {
  if (pump_.joinable()) return;
  stopping_ = false;
  pump_ = std::thread([this] { pumpLoop(); });
}

void AudioLine::stopPumping() {
  if (!pump_.joinable()) return;
  {
    // Under the lock, so a pump about to wait for its next block sees it.
    std::lock_guard<std::mutex> lock(stopMutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
  // A pump held back for room would not see the stop otherwise.
  if (room_) room_->wake();
  pump_.join();
  pump_ = std::thread();
  stopping_ = false;
}

void AudioLine::pumpLoop() {
  using namespace std::chrono;
  auto start = steady_clock::now();
  std::int64_t startNs = clock_.nanoseconds();
  while (!stopping_ && pumpBlock()) {
    if (source_->isLive()) continue;
    // A file plays at the pace it was recorded, so it looks live to the tracker.
    auto due = start + nanoseconds(clock_.nanoseconds() - startNs);
    // Waking only when the next block is due keeps an idle-looking tracker off
    // the processor; a stop ends the wait at once.
    std::unique_lock<std::mutex> lock(stopMutex_);
    stopped_.wait_until(lock, due, [this] { return stopping_.load(); });
  }
}

}  // namespace zembrix
