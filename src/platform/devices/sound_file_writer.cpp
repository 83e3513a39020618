#include "platform/devices/sound_file_writer.h"

#include <fcntl.h>
#include <ogg/ogg.h>
#include <opus.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

extern char** environ;

namespace zembrix {
namespace {

constexpr const char* extensions[] = {"opus", "wav", "flac", "m4a"};

std::string reasonOf(int error) { return std::strerror(error); }

// Writes all of the bytes, or says why not in error (when it is still empty).
std::int64_t writeAll(int descriptor, const void* bytes, std::int64_t count, const std::string& path,
                      std::string& error) {
  const char* from = static_cast<const char*>(bytes);
  std::int64_t done = 0;
  while (done < count) {
    ssize_t put = ::write(descriptor, from + done, static_cast<std::size_t>(count - done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (error.empty()) error = path + ": " + reasonOf(put < 0 ? errno : ENOSPC);
      break;
    }
    done += put;
  }
  return done;
}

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
    return writeAll(writer.descriptor_, bytes, count, writer.path_, writer.error_);
  }
  static sf_count_t tell(void* data) { return ::lseek(self(data).descriptor_, 0, SEEK_CUR); }

  SF_VIRTUAL_IO io_{&length, &seek, &read, &writeBytes, &tell};
  SNDFILE* file_ = nullptr;
  int descriptor_;
  std::string path_;
  std::string error_;
};

// Ogg/Opus from libopus at the file's own rate, for the complexity and
// bitrate libsndfile leaves at libopus's costliest (libopusenc would encode at
// 48 kHz whatever the rate). Voice at 24 kbit/s stays with the transform coder:
// below about 19 kbit/s libopus takes its speech coder, at three times the cost.
class OpusWriter : public SoundFileWriter {
 public:
  OpusWriter(int descriptor, std::string path) : descriptor_(descriptor), path_(std::move(path)) {}
  ~OpusWriter() override {
    if (encoder_) opus_encoder_destroy(encoder_);
    ogg_stream_clear(&stream_);
    if (descriptor_ >= 0) ::close(descriptor_);
  }

  bool start(int rateHz) {
    ogg_stream_init(&stream_, static_cast<int>(std::random_device{}()));
    int result = OPUS_ALLOC_FAIL;
    encoder_ = opus_encoder_create(rateHz, 1, OPUS_APPLICATION_AUDIO, &result);
    if (!encoder_) {
      error_ = path_ + ": " + opus_strerror(result);
      return false;
    }
    opus_encoder_ctl(encoder_, OPUS_SET_COMPLEXITY(complexity));
    opus_encoder_ctl(encoder_, OPUS_SET_BITRATE(bitsPerSecond));
    opus_int32 lookahead = 0;
    opus_encoder_ctl(encoder_, OPUS_GET_LOOKAHEAD(&lookahead));
    granulesPerSample_ = 48000 / rateHz;
    preSkip_ = lookahead * granulesPerSample_;
    frame_.reserve(static_cast<std::size_t>(rateHz / 50));
    frameSamples_ = rateHz / 50;
    return writeHeaders(rateHz);
  }

  bool write(std::span<const std::int16_t> samples) override {
    for (std::int16_t sample : samples) {
      if (failed()) return false;
      frame_.push_back(sample);
      if (static_cast<int>(frame_.size()) == frameSamples_) encodeFrame(false);
    }
    taken_ += static_cast<std::int64_t>(samples.size());
    return !failed();
  }

  bool close() override {
    if (encoder_ && !failed()) {
      // The decoder's delay is made up with silence, so that the last of the voice is in the file.
      const std::int64_t lastGranule = preSkip_ + taken_ * granulesPerSample_;
      while (!failed() && granule_ < lastGranule) {
        frame_.resize(static_cast<std::size_t>(frameSamples_), 0);
        encodeFrame(granule_ + frameSamples_ * granulesPerSample_ >= lastGranule, lastGranule);
      }
    }
    if (encoder_) opus_encoder_destroy(encoder_);
    encoder_ = nullptr;
    if (descriptor_ >= 0 && ::close(descriptor_) != 0 && error_.empty()) error_ = path_ + ": " + reasonOf(errno);
    descriptor_ = -1;
    return !failed();
  }

  std::string error() const override { return error_; }

 private:
  static constexpr int complexity = 4;
  static constexpr int bitsPerSecond = 24000;

  bool failed() const { return !error_.empty(); }

  bool writeHeaders(int rateHz) {
    std::string head = "OpusHead";
    head += '\x01';  // version
    head += '\x01';  // one channel
    appendLittleEndian(head, static_cast<std::uint32_t>(preSkip_), 2);
    appendLittleEndian(head, static_cast<std::uint32_t>(rateHz), 4);
    appendLittleEndian(head, 0, 2);  // no gain
    head += '\0';                    // mono, no channel table
    const std::string vendor = opus_get_version_string();
    std::string tags = "OpusTags";
    appendLittleEndian(tags, static_cast<std::uint32_t>(vendor.size()), 4);
    tags += vendor;
    appendLittleEndian(tags, 0, 4);  // no comments
    putPacket(head, true, false, 0);
    flushPages();
    putPacket(tags, false, false, 0);
    flushPages();
    return !failed();
  }

  static void appendLittleEndian(std::string& to, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) to += static_cast<char>((value >> (8 * i)) & 0xff);
  }

  void encodeFrame(bool last, std::int64_t lastGranule = 0) {
    unsigned char packet[maxPacketBytes];
    opus_int32 bytes = opus_encode(encoder_, frame_.data(), frameSamples_, packet, maxPacketBytes);
    frame_.clear();
    if (bytes < 0) {
      error_ = path_ + ": " + opus_strerror(bytes);
      return;
    }
    granule_ += frameSamples_ * granulesPerSample_;
    putPacket(std::string_view(reinterpret_cast<const char*>(packet), static_cast<std::size_t>(bytes)), false, last,
              last ? lastGranule : granule_);
    if (last) return flushPages();
    ogg_page page;
    while (!failed() && ogg_stream_pageout(&stream_, &page) != 0) writePage(page);
  }

  void putPacket(std::string_view bytes, bool first, bool last, std::int64_t granule) {
    ogg_packet packet{};
    packet.packet = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data()));
    packet.bytes = static_cast<long>(bytes.size());
    packet.b_o_s = first ? 1 : 0;
    packet.e_o_s = last ? 1 : 0;
    packet.granulepos = granule;
    packet.packetno = packets_++;
    ogg_stream_packetin(&stream_, &packet);
  }

  void flushPages() {
    ogg_page page;
    while (!failed() && ogg_stream_flush(&stream_, &page) != 0) writePage(page);
  }

  void writePage(const ogg_page& page) {
    writeAll(descriptor_, page.header, page.header_len, path_, error_);
    if (!failed()) writeAll(descriptor_, page.body, page.body_len, path_, error_);
  }

  static constexpr int maxPacketBytes = 1500;

  OpusEncoder* encoder_ = nullptr;
  ogg_stream_state stream_{};
  std::vector<std::int16_t> frame_;
  int frameSamples_ = 0;
  std::int64_t granulesPerSample_ = 1;  // the granule counts 48 kHz samples
  std::int64_t preSkip_ = 0;
  std::int64_t granule_ = 0;
  std::int64_t taken_ = 0;
  std::int64_t packets_ = 0;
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
  if (format == RecordingFormat::opus) {
    auto writer = std::make_unique<OpusWriter>(descriptor, path);
    if (!writer->start(rateHz)) return {nullptr, writer->error()};
    return {std::move(writer), ""};
  }
  auto writer = std::make_unique<SndfileWriter>(descriptor, path);
  int sndfileFormat = format == RecordingFormat::flac ? SF_FORMAT_FLAC | SF_FORMAT_PCM_16 : SF_FORMAT_WAV | SF_FORMAT_PCM_16;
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
