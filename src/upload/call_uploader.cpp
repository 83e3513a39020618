#include "upload/call_uploader.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <utility>

#include "upload/recorded_call_file.h"

namespace zembrix {
namespace {

// Kept calls taken from the list in one round: the rest wait for the next.
constexpr std::size_t keptPerRound = 64;

bool sameLine(const std::string& line, const std::string& wanted) { return line == wanted; }

std::vector<std::string> readLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

}  // namespace

CallUploader::CallUploader(CallUploaderOptions options)
    : options_(std::move(options)), clock_(options_.clock ? options_.clock : &steady_) {
  nextKeptRoundNs_ = clock_->nanoseconds();
  if (options_.ownThread) thread_ = std::thread([this] { run(); });
}

CallUploader::~CallUploader() { finish(); }

void CallUploader::upload(const RecordedCall& call) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  for (std::size_t server = 0; server < options_.servers.size(); ++server) {
    if (held_ >= options_.maxHeld) {
      // Counted now; the worker lists it, unless even that falls behind (the recording stays on disk).
      failed_ += 1;
      notices_.push_back(options_.servers[server].setting + ": too many calls waiting to upload; " +
                         call.metadataPath + (incoming_.size() < 2 * options_.maxHeld ? " is kept for a later try" : " is not kept"));
      if (incoming_.size() < 2 * options_.maxHeld) incoming_.push_back(Job{server, call, 0, 0, false, true});
      continue;
    }
    held_ += 1;
    incoming_.push_back(Job{server, call, 0, clock_->nanoseconds(), false});
  }
  wake_.notify_one();
}

std::vector<std::string> CallUploader::takeNotices() {
  std::lock_guard lock(mutex_);
  return std::exchange(notices_, {});
}

void CallUploader::note(std::string text) {
  std::lock_guard lock(mutex_);
  notices_.push_back(std::move(text));
}

std::string CallUploader::keptListPath() const { return options_.recordFolder + "/" + keptListName; }

// "TRACKRDIO calls/0005/2026/12/24/1798089000-100.json": the server's setting
// and the metadata file, inside the recording folder where it is there.
std::string CallUploader::keptLine(const Job& job) const {
  std::string path = job.call.metadataPath;
  const std::string folder = options_.recordFolder + "/";
  if (path.starts_with(folder)) path = path.substr(folder.size());
  return options_.servers[job.server].setting + " " + path;
}

void CallUploader::keep(const Job& job) {
  const std::string line = keptLine(job);
  std::vector<std::string> lines = readLines(keptListPath());
  if (std::find(lines.begin(), lines.end(), line) != lines.end()) return;
  std::ofstream file(keptListPath(), std::ios::app);
  file << line << "\n";
  file.flush();
  if (!file) note("cannot keep the upload in " + keptListPath() + ": " + std::strerror(errno));
}

// Rewritten whole, then put in place in one step, so a crash leaves the old list or the new one.
void CallUploader::forget(const Job& job) {
  const std::string line = keptLine(job);
  std::vector<std::string> lines = readLines(keptListPath());
  std::erase_if(lines, [&](const std::string& kept) { return sameLine(kept, line); });
  const std::string temporary = keptListPath() + ".new";
  {
    std::ofstream file(temporary, std::ios::trunc);
    for (const std::string& kept : lines) file << kept << "\n";
    if (!file) return;
  }
  std::rename(temporary.c_str(), keptListPath().c_str());
}

void CallUploader::loadKeptList(std::int64_t nowNs) {
  std::size_t taken = 0;
  for (const std::string& line : readLines(keptListPath())) {
    if (taken >= keptPerRound) break;
    std::size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    const std::string setting = line.substr(0, space);
    std::string path = line.substr(space + 1);
    auto server = std::find_if(options_.servers.begin(), options_.servers.end(),
                               [&](const CallServer& known) { return known.setting == setting; });
    // A server no longer set keeps its lines for when it is set again.
    if (server == options_.servers.end()) continue;
    if (!path.starts_with('/')) path = options_.recordFolder + "/" + path;
    std::string error;
    std::optional<RecordedCall> call = readRecordedCall(path, error);
    Job job{static_cast<std::size_t>(server - options_.servers.begin()), call ? *call : RecordedCall{}, 0, nowNs, true};
    if (!call) {
      job.call.metadataPath = path;
      note(setting + ": a kept upload is dropped: " + error);
      forget(job);
      continue;
    }
    jobs_.push_back(std::move(job));
    held_ += 1;
    ++taken;
  }
}

void CallUploader::tryJob(Job& job, std::int64_t nowNs) {
  const CallServer& server = options_.servers[job.server];
  UploadOutcome outcome = uploadCall(server, job.call, options_.http);
  job.triesMade += 1;
  if (outcome.sent) {
    sent_ += 1;
    if (job.fromKeptList) forget(job);
    job.dueNs = -1;
    return;
  }
  if (job.fromKeptList) {
    job.dueNs = -1;  // it stays in the list for the next round
    return;
  }
  if (!outcome.lasting && job.triesMade < options_.tries) {
    job.dueNs = nowNs + (options_.firstPauseNs << (job.triesMade - 1));
    return;
  }
  failed_ += 1;
  keep(job);
  note(server.setting + ": " + job.call.metadataPath + " was not uploaded: " + withoutKey(outcome.why, server.key) +
       "; kept for a later try");
  job.dueNs = -1;
}

void CallUploader::service() {
  {
    std::lock_guard lock(mutex_);
    while (!incoming_.empty()) {
      jobs_.push_back(std::move(incoming_.front()));
      incoming_.pop_front();
    }
  }
  std::int64_t nowNs = clock_->nanoseconds();
  const bool keptRoundDue = nowNs >= nextKeptRoundNs_ &&
                            std::none_of(jobs_.begin(), jobs_.end(), [](const Job& job) { return job.fromKeptList; });
  if (keptRoundDue) {
    loadKeptList(nowNs);
    nextKeptRoundNs_ = nowNs + options_.keptPauseNs;
  }
  // Those that found no room go to the list, for the next round.
  for (const Job& job : jobs_) {
    if (job.noRoom) keep(job);
  }
  std::erase_if(jobs_, [](const Job& job) { return job.noRoom; });
  for (Job& job : jobs_) {
    if (job.dueNs < 0 || job.dueNs > nowNs) continue;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
    }
    tryJob(job, nowNs);
    nowNs = clock_->nanoseconds();
  }
  std::size_t finished = static_cast<std::size_t>(std::count_if(jobs_.begin(), jobs_.end(), [](const Job& job) { return job.dueNs < 0; }));
  std::erase_if(jobs_, [](const Job& job) { return job.dueNs < 0; });
  held_ -= finished;
}

std::int64_t CallUploader::nextDueNs() const {
  std::int64_t due = jobs_.empty() ? nextKeptRoundNs_ : INT64_MAX;
  for (const Job& job : jobs_) {
    if (job.dueNs >= 0) due = std::min(due, job.dueNs);
  }
  std::lock_guard lock(mutex_);
  return incoming_.empty() ? due : std::min(due, clock_->nanoseconds());
}

void CallUploader::run() {
  for (;;) {
    service();
    std::unique_lock lock(mutex_);
    if (stopping_) return;
    lock.unlock();
    const std::int64_t waitNs = std::max<std::int64_t>(0, nextDueNs() - clock_->nanoseconds());
    lock.lock();
    wake_.wait_for(lock, std::chrono::nanoseconds(std::min<std::int64_t>(waitNs, 1'000'000'000)),
                   [this] { return stopping_ || !incoming_.empty(); });
    if (stopping_) return;
  }
}

void CallUploader::finish() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::deque<Job> waiting;
  {
    std::lock_guard lock(mutex_);
    waiting.swap(incoming_);
  }
  for (Job& job : waiting) jobs_.push_back(std::move(job));
  for (const Job& job : jobs_) {
    if (job.noRoom || (!job.fromKeptList && job.dueNs >= 0)) keep(job);
  }
  jobs_.clear();
}

}  // namespace zembrix
