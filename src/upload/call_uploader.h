// Sends every recorded call to the configured call servers from a thread of
// its own, so that nothing that records or decodes waits for a server. A
// try that fails is tried again after a growing pause; a call still not
// taken after its tries is counted and kept in a list in the recording
// folder, tried again now and then and when the program starts again.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/common/clock.h"
#include "upload/call_servers.h"

namespace zembrix {

struct CallUploaderOptions {
  std::vector<CallServer> servers;
  std::string recordFolder;  // where the list of kept uploads lives
  HttpClientOptions http;
  std::size_t maxHeld = 256;  // calls waiting or between tries
  int tries = 4;              // before a call is kept for later
  std::int64_t firstPauseNs = 5'000'000'000;  // doubled after each further failed try
  std::int64_t keptPauseNs = 900'000'000'000;  // between rounds over the kept list
  Clock* clock = nullptr;   // the steady clock when none
  bool ownThread = true;    // false: the caller calls service()
};

class CallUploader {
 public:
  static constexpr const char* keptListName = "upload-pending.txt";

  explicit CallUploader(CallUploaderOptions options);
  ~CallUploader();
  CallUploader(const CallUploader&) = delete;
  CallUploader& operator=(const CallUploader&) = delete;

  // Any thread; never waits. The call goes to every server.
  void upload(const RecordedCall& call);
  // Calls that did not reach a server after their tries, or found no room.
  std::uint64_t failed() const { return failed_; }
  std::uint64_t sent() const { return sent_; }
  // Lines for the operator since the last call, oldest first.
  std::vector<std::string> takeNotices();
  // Every try that is due now, each waiting for its server.
  void service();
  // When the next try is due on the options' clock; INT64_MAX when none. On
  // the uploader's own thread, or with ownThread false on the caller's.
  std::int64_t nextDueNs() const;
  // The calls not yet sent are kept for the next start; no call is taken after
  // this. Waits for a try under way, at most the HTTP time bounds.
  void finish();

 private:
  struct Job {
    std::size_t server = 0;
    RecordedCall call;
    int triesMade = 0;
    std::int64_t dueNs = 0;
    bool fromKeptList = false;  // already counted and listed
    bool noRoom = false;        // counted, to be listed without a try
  };

  std::string keptListPath() const;
  std::string keptLine(const Job& job) const;
  void loadKeptList(std::int64_t nowNs);
  void keep(const Job& job);
  void forget(const Job& job);
  void tryJob(Job& job, std::int64_t nowNs);
  void note(std::string text);
  void run();

  CallUploaderOptions options_;
  SteadyClock steady_;
  Clock* clock_;
  std::atomic<std::uint64_t> failed_{0};
  std::atomic<std::uint64_t> sent_{0};
  std::atomic<std::size_t> held_{0};
  std::int64_t nextKeptRoundNs_ = 0;
  std::vector<Job> jobs_;  // the worker's own

  mutable std::mutex mutex_;  // what follows
  std::condition_variable wake_;
  std::deque<Job> incoming_;
  std::vector<std::string> notices_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace zembrix
