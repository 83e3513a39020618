#include "platform/devices/sound_file_writer.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace zembrix {
namespace {

constexpr const char* extensions[] = {"opus", "wav", "flac", "m4a"};

std::string reasonOf(int error) { return std::strerror(error); }

// libsndfile writes through these, so that a failed write(2) (a full disk)
// is seen at the write that failed, not guessed at the close.
class SndfileWriter : public SoundFileWriter {
 public:
  SndfileWriter(int descriptor, std::string path) : descriptor_(descriptor), path_(std::move(path)) {}
  ~SndfileWriter() override {
    if (file_) sf_close(file_);
    if (descriptor_ >= 0) ::close(descriptor_);
  }

  bool start(int format, int rateHz) {
    SF_INFO info{};
    info.samplerate = rateHz;
    info.channels = 1;
    info.format = format;
    file_ = sf_open_virtual(&io_, SFM_WRITE, &info, this);
    if (!file_) error_ = path_ + ": " + sf_strerror(nullptr);
    return file_ != nullptr;
  }

  bool write(std::span<const std::int16_t> samples) override {
    if (failed()) return false;
    sf_count_t written = sf_write_short(file_, samples.data(), static_cast<sf_count_t>(samples.size()));
    if (written != static_cast<sf_count_t>(samples.size()) && error_.empty()) error_ = path_ + ": " + sf_strerror(file_);
    return !failed();
  }

  bool close() override {
    if (file_ && sf_close(file_) != 0 && error_.empty()) error_ = path_ + ": the file could not be finished";
    file_ = nullptr;
    if (descriptor_ >= 0 && ::close(descriptor_) != 0 && error_.empty()) error_ = path_ + ": " + reasonOf(errno);
    descriptor_ = -1;
    return !failed();
  }

  std::string error() const override { return error_; }

 private:
  bool failed() const { return !error_.empty(); }

  static SndfileWriter& self(void* data) { return *static_cast<SndfileWriter*>(data); }
  static sf_count_t length(void* data) {
    off_t here = ::lseek(self(data).descriptor_, 0, SEEK_CUR);
    off_t end = ::lseek(self(data).descriptor_, 0, SEEK_END);
    ::lseek(self(data).descriptor_, here, SEEK_SET);
    return end;
  }
  static sf_count_t seek(sf_count_t offset, int whence, void* data) {
    return ::lseek(self(data).descriptor_, offset, whence);
  }
  static sf_count_t read(void* out, sf_count_t count, void* data) {
    ssize_t got = ::read(self(data).descriptor_, out, static_cast<std::size_t>(count));
    return got < 0 ? 0 : got;
  }
  static sf_count_t writeBytes(const void* bytes, sf_count_t count, void* data) {
    SndfileWriter& writer = self(data);
    const char* from = static_cast<const char*>(bytes);
    sf_count_t done = 0;
    while (done < count) {
      ssize_t put = ::write(writer.descriptor_, from + done, static_cast<std::size_t>(count - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        if (writer.error_.empty()) writer.error_ = writer.path_ + ": " + reasonOf(put < 0 ? errno : ENOSPC);
        break;
      }
      done += put;
    }
    return done;
  }
  static sf_count_t tell(void* data) { return ::lseek(self(data).descriptor_, 0, SEEK_CUR); }

  SF_VIRTUAL_IO io_{&length, &seek, &read, &writeBytes, &tell};
  SNDFILE* file_ = nullptr;
  int descriptor_;
  std::string path_;
  std::string error_;
};

// A write to a child that went away must fail, not end the program.
class SigpipeBlocked {
 public:
  SigpipeBlocked() {
    sigemptyset(&pipeSignal_);
    sigaddset(&pipeSignal_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal_, &before_);
  }
  ~SigpipeBlocked() {
    timespec none{};
    while (sigtimedwait(&pipeSignal_, nullptr, &none) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }

 private:
  sigset_t pipeSignal_;
  sigset_t before_;
};

// AAC in an MP4 file from ffmpeg, fed raw samples on its standard input.
class FfmpegWriter : public SoundFileWriter {
 public:
  FfmpegWriter(pid_t child, int input, std::string path) : child_(child), input_(input), path_(std::move(path)) {}
  ~FfmpegWriter() override { close(); }

  bool write(std::span<const std::int16_t> samples) override {
    if (!error_.empty()) return false;
    SigpipeBlocked blocked;
    const char* from = reinterpret_cast<const char*>(samples.data());
    std::size_t left = samples.size_bytes();
    while (left > 0) {
      ssize_t put = ::write(input_, from, left);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        error_ = path_ + ": ffmpeg stopped taking audio";
        return false;
      }
      from += put;
      left -= static_cast<std::size_t>(put);
    }
    return true;
  }

  bool close() override {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
    if (child_ > 0) {
      int status = 0;
      while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
      }
      child_ = -1;
      bool succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      if (!succeeded && error_.empty()) error_ = path_ + ": ffmpeg could not write the file (a full disk?)";
    }
    return error_.empty();
  }

  std::string error() const override { return error_; }

 private:
  pid_t child_;
  int input_;
  std::string path_;
  std::string error_;
};

bool spawnWithInput(const std::vector<std::string>& arguments, pid_t& child, int& input) {
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[0]);
  if (spawned != 0) {
    ::close(pipeEnds[1]);
    return false;
  }
  input = pipeEnds[1];
  return true;
}

SoundFileOpened openFfmpeg(const std::string& path, int rateHz) {
  const std::string rate = std::to_string(rateHz);
  pid_t child = -1;
  int input = -1;
  if (!spawnWithInput({"ffmpeg", "-hide_banner", "-nostats", "-loglevel", "error", "-f", "s16le", "-ar", rate, "-ac",
                       "1", "-i", "pipe:0", "-c:a", "aac", "-b:a", "32k", "-f", "ipod", "-n", path},
                      child, input)) {
    return {nullptr, path + ": ffmpeg could not be started; m4a recordings need ffmpeg installed"};
  }
  return {std::make_unique<FfmpegWriter>(child, input, path), ""};
}

}  // namespace

std::optional<RecordingFormat> parseRecordingFormat(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::size_t i = 0; i < std::size(extensions); ++i) {
    if (lower == extensions[i]) return static_cast<RecordingFormat>(i);
  }
  return std::nullopt;
}

const char* recordingExtension(RecordingFormat format) { return extensions[static_cast<std::size_t>(format)]; }

SoundFileOpened openSoundFile(const std::string& path, RecordingFormat format, int rateHz) {
  if (format == RecordingFormat::m4a) return openFfmpeg(path, rateHz);
  int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (descriptor < 0) return {nullptr, path + ": " + reasonOf(errno)};
  auto writer = std::make_unique<SndfileWriter>(descriptor, path);
  int sndfileFormat = format == RecordingFormat::opus   ? SF_FORMAT_OGG | SF_FORMAT_OPUS
                      : format == RecordingFormat::flac ? SF_FORMAT_FLAC | SF_FORMAT_PCM_16
                                                        : SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  if (!writer->start(sndfileFormat, rateHz)) return {nullptr, writer->error()};
  return {std::move(writer), ""};
}

bool ffmpegInstalled() {
  pid_t child = -1;
  int input = -1;
  if (!spawnWithInput({"ffmpeg", "-hide_banner", "-loglevel", "quiet", "-version"}, child, input)) return false;
  ::close(input);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace zembrix
