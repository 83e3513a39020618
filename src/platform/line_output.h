// Lines for another program (the tracker's events): a bounded queue drained
// by a writer thread, so a slow or stuck reader never holds up the caller.
// A line that finds the queue full is dropped and counted.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zembrix {

class QueuedLineWriter {
 public:
  // A live tracker drops; a recording turned into its event log waits for the reader instead.
  enum class WhenFull : std::uint8_t { drop, wait };
  static constexpr std::size_t defaultCapacity = 4096;
  static constexpr std::chrono::milliseconds gatherTime{20};
  // Takes the lines queued since the last call, in order; it may block, the
  // caller of write() never waits for it.
  using Deliver = std::function<void(const std::vector<std::string>& lines)>;

  explicit QueuedLineWriter(Deliver deliver, std::size_t capacity = defaultCapacity, WhenFull whenFull = WhenFull::drop);
  // What is queued is still delivered, then the thread ends.
  ~QueuedLineWriter();
  QueuedLineWriter(const QueuedLineWriter&) = delete;
  QueuedLineWriter& operator=(const QueuedLineWriter&) = delete;

  // Dropping, never blocks on the reader: false when the line was dropped.
  bool write(std::string line);
  void setWhenFull(WhenFull whenFull);
  std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  void drain();

  Deliver deliver_;
  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  WhenFull whenFull_;
  std::vector<std::string> lines_;
  bool stopping_ = false;
  std::atomic<std::uint64_t> dropped_{0};
  std::thread thread_;
};

// Where TRACKEVENTS sends its lines: a file (appended), "-" for standard
// output, or "udp:host:port" (one datagram per line).
struct LineOutputOpened {
  std::unique_ptr<QueuedLineWriter> writer;
  std::string error;  // names the setting, the target and the reason
};

// audioOnStandardInput: "-" is refused then, as the terminal's input is the audio.
// audioSetting names where the audio was put on standard input, for the refusal.
LineOutputOpened openLineOutput(const std::string& target, bool audioOnStandardInput,
                                const char* settingName = "TRACKEVENTS",
                                const char* audioSetting = "TRACKSLICERAUDIO=-");

}  // namespace zembrix
