// The recordings' own thread: it filters, encodes and writes each call's
// audio, writes the metadata beside it, keeps the folder within its retention
// and reports a full disk, so that nothing of this ever waits on the caller's
// side. Its queue holds a bounded amount of audio; what does not fit is
// dropped and counted.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/devices/sound_file_writer.h"
#include "platform/net/line_output.h"
#include "record/dotting_filter.h"
#include "record/recorded_call.h"
#include "record/voice_decimator.h"

namespace zembrix {

struct RecordingWriterOptions {
  std::string folder;  // recordings go to <folder>/calls/<system>/<YYYY>/<MM>/<DD>/
  RecordingFormat format = RecordingFormat::opus;
  int fileRateHz = defaultRecordingFileRateHz;  // the feed is decimated to this
  std::size_t minSamples = voiceFeedRateHz;     // of the feed; shorter calls are not kept
  int retentionDays = 0;                     // 0: kept however old
  std::uint64_t retentionBytes = 0;          // 0: no size limit
  std::size_t queueSamples = std::size_t{voiceFeedRateHz} * 120;
};

class RecordingWriter {
 public:
  RecordingWriter(RecordingWriterOptions options, std::shared_ptr<OutputNotices> notices);
  ~RecordingWriter();
  RecordingWriter(const RecordingWriter&) = delete;
  RecordingWriter& operator=(const RecordingWriter&) = delete;

  // A new recording: the call's system, target and start time name its file.
  void open(std::uint64_t id, const RecordedCall& call);
  // False when the queue had no room: the samples are dropped and counted.
  bool samples(std::uint64_t id, std::span<const std::int16_t> audio);
  // The call's final metadata; the recording is finished or, too short, dropped.
  void close(std::uint64_t id, const RecordedCall& call);

  // The recordings finished since the last call, oldest first.
  std::vector<RecordedCall> takeFinished();
  // Returns once every job queued before the call is done.
  void waitUntilWritten();
  // The queue is written out and the thread ends.
  void finish();
  std::uint64_t dropped() const;

 private:
  enum class JobType : std::uint8_t { open, samples, close };
  struct Job {
    JobType type;
    std::uint64_t id;
    RecordedCall call;
    std::vector<std::int16_t> audio;
  };
  struct Active {
    Active(const VoiceDecimator& fresh, int fileRateHz) : decimator(fresh), filter(fileRateHz) {}
    RecordedCall call;
    VoiceDecimator decimator;
    DottingFilter filter;
    std::vector<std::int16_t> held;  // at the file's rate, until the call is long enough to keep
    std::vector<std::int16_t> decimated;
    std::unique_ptr<SoundFileWriter> file;
    std::size_t samples = 0;  // of the feed
    bool failed = false;
  };
  struct Kept {
    std::int64_t startTime;
    std::string audioPath;
    std::string metadataPath;
    std::uint64_t bytes;
  };

  void push(Job job);
  void run();
  void handle(Job& job);
  void take(Active& active, const std::vector<std::int16_t>& feed);
  bool startFile(Active& active);
  void end(std::uint64_t id, const RecordedCall& final);
  void failed(Active& active, const std::string& error);
  void noteWritten();
  void indexFolder();
  void keepWithinRetention(std::int64_t nowSeconds);
  void removeKept(const Kept& kept);

  RecordingWriterOptions options_;
  std::shared_ptr<OutputNotices> notices_;
  const VoiceDecimator freshDecimator_;  // each call's starts as a copy: its filter is designed once
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable idle_;
  std::deque<Job> jobs_;
  std::size_t queuedSamples_ = 0;
  bool busy_ = false;
  bool stopping_ = false;
  std::uint64_t dropped_ = 0;
  std::vector<RecordedCall> finished_;
  // The writer thread's own.
  std::map<std::uint64_t, Active> active_;
  std::deque<Kept> kept_;
  std::uint64_t keptBytes_ = 0;
  bool diskTrouble_ = false;
  std::thread thread_;
};

// <folder>/calls/<system>/<YYYY>/<MM>/<DD>/<start>-<target>, the local date of the start.
std::string recordingStem(const std::string& folder, const RecordedCall& call);

}  // namespace zembrix
