#include "record/recording_writer.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include "record/call_metadata.h"

namespace zembrix {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t secondsPerDay = 86400;
constexpr std::uint64_t bytesPerMegabyte = 1000 * 1000;

std::uint64_t sizeOf(const std::string& path) {
  std::error_code error;
  auto size = fs::file_size(path, error);
  return error ? 0 : size;
}

bool isRecordingName(const fs::path& path) {
  std::string extension = path.extension().string();
  if (extension.size() < 2) return false;
  return parseRecordingFormat(std::string_view(extension).substr(1)).has_value();
}

// The start time from the name "<start>-<target>...".
std::int64_t startFromName(const fs::path& path) {
  long long start = 0;
  return std::sscanf(path.filename().string().c_str(), "%lld-", &start) == 1 ? start : 0;
}

bool writeWhole(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  file.flush();
  return static_cast<bool>(file) && (file.close(), !file.fail());
}

// An emptied day, month, year and system folder goes with its last recording.
void removeEmptyFolders(fs::path folder, const fs::path& top) {
  std::error_code error;
  while (folder != top && folder.has_parent_path() && fs::is_empty(folder, error) && !error) {
    fs::remove(folder, error);
    folder = folder.parent_path();
  }
}

}  // namespace

std::string recordingStem(const std::string& folder, const RecordedCall& call) {
  std::time_t start = call.startTime;
  std::tm local{};
  localtime_r(&start, &local);
  char day[32];
  std::snprintf(day, sizeof day, "%04d/%02d/%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  return folder + "/calls/" + call.system + "/" + day + "/" + std::to_string(call.startTime) + "-" +
         std::to_string(call.target);
}

RecordingWriter::RecordingWriter(RecordingWriterOptions options, std::shared_ptr<OutputNotices> notices)
    : options_(std::move(options)),
      notices_(std::move(notices)),
      freshDecimator_(voiceFeedRateHz, options_.fileRateHz),
      thread_([this] { run(); }) {}

RecordingWriter::~RecordingWriter() { finish(); }

void RecordingWriter::push(Job job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    queuedSamples_ += job.audio.size();
    jobs_.push_back(std::move(job));
  }
  ready_.notify_one();
}

void RecordingWriter::open(std::uint64_t id, const RecordedCall& call) { push({JobType::open, id, call, {}}); }

bool RecordingWriter::samples(std::uint64_t id, std::span<const std::int16_t> audio) {
  {
    std::lock_guard lock(mutex_);
    if (queuedSamples_ + audio.size() > options_.queueSamples) {
      ++dropped_;
      return false;
    }
  }
  push({JobType::samples, id, {}, std::vector<std::int16_t>(audio.begin(), audio.end())});
  return true;
}

void RecordingWriter::close(std::uint64_t id, const RecordedCall& call) { push({JobType::close, id, call, {}}); }

std::vector<RecordedCall> RecordingWriter::takeFinished() {
  std::lock_guard lock(mutex_);
  return std::exchange(finished_, {});
}

void RecordingWriter::waitUntilWritten() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return (jobs_.empty() && !busy_) || !thread_.joinable(); });
}

void RecordingWriter::finish() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_one();
  if (thread_.joinable()) thread_.join();
  idle_.notify_all();
}

std::uint64_t RecordingWriter::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

void RecordingWriter::run() {
  indexFolder();
  std::unique_lock lock(mutex_);
  while (true) {
    ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) break;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    queuedSamples_ -= job.audio.size();
    busy_ = true;
    lock.unlock();
    handle(job);
    lock.lock();
    busy_ = false;
    if (jobs_.empty()) idle_.notify_all();
  }
  // Calls still open at the end are lost with the program's end; their files are not left half made.
  for (auto& [id, active] : active_) {
    if (active.file) active.file->close();
    if (!active.call.audioPath.empty()) fs::remove(active.call.audioPath);
  }
  active_.clear();
}

void RecordingWriter::handle(Job& job) {
  switch (job.type) {
    case JobType::open:
      active_.insert_or_assign(job.id, Active(freshDecimator_, options_.fileRateHz)).first->second.call = std::move(job.call);
      break;
    case JobType::samples:
      if (auto found = active_.find(job.id); found != active_.end()) take(found->second, job.audio);
      break;
    case JobType::close: end(job.id, job.call); break;
  }
}

void RecordingWriter::take(Active& active, const std::vector<std::int16_t>& feed) {
  if (active.failed) return;
  active.samples += feed.size();
  std::vector<std::int16_t>& audio = active.decimated;
  audio.clear();
  active.decimator.apply(feed, audio);
  active.filter.apply(audio);
  if (!active.file) {
    active.held.insert(active.held.end(), audio.begin(), audio.end());
    if (active.samples < options_.minSamples || !startFile(active)) return;
    bool written = active.file->write(active.held);
    active.held = {};
    if (!written) failed(active, active.file->error());
    return;
  }
  if (!active.file->write(audio)) failed(active, active.file->error());
}

bool RecordingWriter::startFile(Active& active) {
  const std::string stem = recordingStem(options_.folder, active.call);
  std::error_code error;
  fs::create_directories(fs::path(stem).parent_path(), error);
  const std::string extension = std::string(".") + recordingExtension(options_.format);
  // Two calls of one target starting in the same second get a number each.
  std::string path = stem + extension;
  for (int copy = 2; fs::exists(path); ++copy) path = stem + "_" + std::to_string(copy) + extension;
  SoundFileOpened opened = openSoundFile(path, options_.format, options_.fileRateHz);
  if (!opened.writer) {
    fs::remove(path, error);
    failed(active, opened.error);
    return false;
  }
  active.call.audioPath = path;
  active.call.metadataPath = path.substr(0, path.size() - extension.size()) + ".json";
  active.call.audioType = recordingExtension(options_.format);
  active.file = std::move(opened.writer);
  return true;
}

void RecordingWriter::failed(Active& active, const std::string& error) {
  active.failed = true;
  active.held = {};
  if (active.file) active.file->close();
  active.file.reset();
  std::error_code ignored;
  if (!active.call.audioPath.empty()) fs::remove(active.call.audioPath, ignored);
  if (!active.call.metadataPath.empty()) fs::remove(active.call.metadataPath, ignored);
  if (diskTrouble_) return;
  diskTrouble_ = true;
  notices_->setTrouble(error);
  notices_->post("TRACKRECORD: " + error + "; recording stopped until the folder can be written again");
}

void RecordingWriter::noteWritten() {
  if (!diskTrouble_) return;
  diskTrouble_ = false;
  notices_->setTrouble("");
  notices_->post("TRACKRECORD: recording again");
}

void RecordingWriter::end(std::uint64_t id, const RecordedCall& final) {
  auto found = active_.find(id);
  if (found == active_.end()) return;
  Active active = std::move(found->second);
  active_.erase(found);
  if (active.failed || !active.file) return;  // failed, or too short to keep
  if (!active.file->close()) return failed(active, active.file->error());
  RecordedCall call = final;
  call.audioPath = active.call.audioPath;
  call.metadataPath = active.call.metadataPath;
  call.audioType = active.call.audioType;
  call.startTime = active.call.startTime;
  call.lengthSeconds = static_cast<double>(active.samples) / voiceFeedRateHz;
  if (!writeWhole(call.metadataPath, callMetadataJson(call))) {
    return failed(active, call.metadataPath + ": the metadata could not be written");
  }
  noteWritten();
  kept_.push_back({call.startTime, call.audioPath, call.metadataPath, sizeOf(call.audioPath) + sizeOf(call.metadataPath)});
  keptBytes_ += kept_.back().bytes;
  keepWithinRetention(call.stopTime);
  std::lock_guard lock(mutex_);
  finished_.push_back(std::move(call));
}

void RecordingWriter::indexFolder() {
  std::error_code error;
  fs::path calls = fs::path(options_.folder) / "calls";
  if (!fs::is_directory(calls, error)) return;
  for (fs::recursive_directory_iterator it(calls, error), end; !error && it != end; it.increment(error)) {
    const fs::path& path = it->path();
    if (!it->is_regular_file(error) || !isRecordingName(path)) continue;
    fs::path metadata = path;
    metadata.replace_extension(".json");
    kept_.push_back({startFromName(path), path.string(), metadata.string(), sizeOf(path) + sizeOf(metadata)});
    keptBytes_ += kept_.back().bytes;
  }
  std::stable_sort(kept_.begin(), kept_.end(), [](const Kept& a, const Kept& b) { return a.startTime < b.startTime; });
}

void RecordingWriter::keepWithinRetention(std::int64_t nowSeconds) {
  std::size_t removed = 0;
  const std::int64_t oldest = nowSeconds - std::int64_t{options_.retentionDays} * secondsPerDay;
  while (!kept_.empty() && kept_.size() > 1) {
    bool tooOld = options_.retentionDays > 0 && kept_.front().startTime < oldest;
    bool tooMuch = options_.retentionBytes > 0 && keptBytes_ > options_.retentionBytes;
    if (!tooOld && !tooMuch) break;
    removeKept(kept_.front());
    keptBytes_ -= kept_.front().bytes;
    kept_.pop_front();
    ++removed;
  }
  if (removed == 0) return;
  std::string kept = options_.retentionDays > 0 ? std::to_string(options_.retentionDays) + " days" : "";
  if (options_.retentionBytes > 0) {
    if (!kept.empty()) kept += ", ";
    char megabytes[32];
    std::snprintf(megabytes, sizeof megabytes, "%g MB", static_cast<double>(options_.retentionBytes) / bytesPerMegabyte);
    kept += megabytes;
  }
  notices_->post("TRACKRECORD removed the " + std::to_string(removed) + " oldest recording" +
                 (removed == 1 ? "" : "s") + " (keeps " + kept + ")");
}

void RecordingWriter::removeKept(const Kept& kept) {
  std::error_code error;
  fs::remove(kept.audioPath, error);
  fs::remove(kept.metadataPath, error);
  removeEmptyFolders(fs::path(kept.audioPath).parent_path(), fs::path(options_.folder) / "calls");
}

}  // namespace zembrix
