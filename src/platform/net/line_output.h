// Lines for another program (the tracker's events): a bounded queue drained
// by a writer thread, so a slow or stuck reader never holds up the caller.
// A line that finds the queue full, or that the reader cannot be given, is
// dropped and counted.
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

// What an output has to tell the operator, from its writer thread to the main loop.
class OutputNotices {
 public:
  void post(std::string text);
  // Every line posted since the last call, oldest first.
  std::vector<std::string> take();
  // Why lines are being lost now, naming the target ("" while they get through).
  void setTrouble(std::string why);
  std::string trouble() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> posted_;
  std::string trouble_;
};

class QueuedLineWriter {
 public:
  // A live tracker drops; a recording turned into its event log waits for the reader instead.
  enum class WhenFull : std::uint8_t { drop, wait };
  static constexpr std::size_t defaultCapacity = 4096;
  static constexpr std::chrono::milliseconds gatherTime{20};
  // Takes the lines queued since the last call, in order, and gives how many
  // of them did not reach the reader (they count as dropped). It may block,
  // the caller of write() never waits for it.
  using Deliver = std::function<std::size_t(const std::vector<std::string>& lines)>;
  // Called once when the writer is to end, so that a delivery held up by its
  // reader gives up in bounded time.
  using Ending = std::function<void()>;

  explicit QueuedLineWriter(Deliver deliver, std::size_t capacity = defaultCapacity, WhenFull whenFull = WhenFull::drop,
                            Ending ending = {}, std::shared_ptr<OutputNotices> notices = nullptr);
  ~QueuedLineWriter();
  QueuedLineWriter(const QueuedLineWriter&) = delete;
  QueuedLineWriter& operator=(const QueuedLineWriter&) = delete;

  // Dropping, never blocks on the reader: false when the line was dropped.
  bool write(std::string line);
  void setWhenFull(WhenFull whenFull);
  std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }
  // What is queued is still delivered as far as the delivery can, then the
  // thread ends; dropped() then holds what never reached the reader.
  void finish();
  OutputNotices& notices() { return *notices_; }

 private:
  void drain();

  Deliver deliver_;
  Ending ending_;
  std::shared_ptr<OutputNotices> notices_;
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

// Where TRACKEVENTS sends its lines: a file (appended), a FIFO, "-" for
// standard output, or "udp:host:port" (one datagram per line).
struct LineOutputOpened {
  std::unique_ptr<QueuedLineWriter> writer;
  std::string error;  // names the setting, the target and the reason
};

struct LineOutputOptions {
  static constexpr std::chrono::milliseconds waitForever{-1};
  const char* settingName = "TRACKEVENTS";
  // "-" is refused then, as standard input is the audio; audioSetting names
  // where the audio was put there, for the refusal.
  bool audioOnStandardInput = false;
  const char* audioSetting = "TRACKSLICERAUDIO=-";
  // "-" is refused then too, as its lines would land in the middle of the screen.
  bool screenOnStandardOutput = false;
  // At the end, how long a reader that takes nothing is waited for before
  // the lines left are dropped; waitForever for a log that must be whole.
  std::chrono::milliseconds flushTime{1000};
};

// A FIFO is opened without waiting for a reader: until one comes, and while
// none is there, lines are dropped and counted. A file that was moved or
// removed (a log rotation) is opened again under its name.
LineOutputOpened openLineOutput(const std::string& target, const LineOutputOptions& options = {});

}  // namespace zembrix
