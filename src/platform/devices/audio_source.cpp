#include "platform/devices/audio_source.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sndfile.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/common/wide_clones.h"

namespace zembrix {
namespace {

// A live read waits this long at most, so a reading thread can be stopped.
constexpr int liveWaitMs = 50;
constexpr int highestRateHz = 1'000'000;
constexpr std::size_t datagramBytes = 65536;
constexpr std::size_t rawChunkBytes = 16384;
// A file's 16-bit samples are read this many at a time, well ahead of the
// blocks asked for: a read for every block was much of the time reading took.
constexpr std::size_t heldFileSamples = 65536;

float sampleFromBytes(std::uint8_t low, std::uint8_t high) {
  auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
  return value / 32768.0f;
}

std::string describe(const std::string& input, const std::string& reason) {
  return "Audio input \"" + input + "\": " + reason;
}

AudioInput failure(const std::string& input, const std::string& reason) {
  return AudioInput{nullptr, describe(input, reason)};
}

bool waitReadable(int descriptor, int timeoutMs) {
  pollfd entry{descriptor, POLLIN, 0};
  int ready = ::poll(&entry, 1, timeoutMs);
  return ready > 0;
}

// The library's text for an error, without the "Error : " some of them begin with.
std::string soundFileErrorText(int error) {
  std::string_view text = sf_error_number(error);
  constexpr std::string_view prefix = "Error : ";
  if (text.starts_with(prefix)) text.remove_prefix(prefix.size());
  return std::string(text);
}


// 16-bit samples to floats of full scale 1.
ZEMBRIX_WIDE_CLONES
void scaleSamples(const std::int16_t* samples, std::size_t count, float* scaled) {
  using Shorts = std::int16_t __attribute__((vector_size(16)));
  using Floats = float __attribute__((vector_size(32)));
  constexpr float unit = 1.0f / 32768;
  std::size_t at = 0;
  for (; at + 8 <= count; at += 8) {
    Shorts group;
    std::memcpy(&group, samples + at, sizeof group);
    const Floats values = __builtin_convertvector(group, Floats) * unit;
    std::memcpy(scaled + at, &values, sizeof values);
  }
  for (; at < count; ++at) scaled[at] = static_cast<float>(samples[at]) * unit;
}

void scaleLittleEndian(const std::uint8_t* bytes, std::size_t count, float* scaled) {
  if (count == 0) return;
  if constexpr (std::endian::native == std::endian::little) {
    // The bytes are the machine's own 16-bit samples.
    std::vector<std::int16_t> shorts(count);
    std::memcpy(shorts.data(), bytes, 2 * count);
    scaleSamples(shorts.data(), count, scaled);
  } else {
    for (std::size_t i = 0; i < count; ++i) scaled[i] = sampleFromBytes(bytes[2 * i], bytes[2 * i + 1]);
  }
}

class SoundFileSource : public AudioSource {
 public:
  SoundFileSource(SNDFILE* file, const SF_INFO& info, std::string name)
      : file_(file), info_(info), name_(std::move(name)), frames_(static_cast<std::size_t>(info.channels) * 4096) {}
  ~SoundFileSource() override { sf_close(file_); }

  std::size_t read(std::span<float> samples) override {
    std::size_t wanted = std::min(samples.size(), frames_.size() / info_.channels);
    return counted(readFirstChannel(samples.data(), wanted));
  }
  bool givesShorts() const override { return isMonoShorts(); }
  std::size_t readShorts(std::span<std::int16_t> samples) override {
    if (!isMonoShorts()) return 0;
    const std::size_t count = std::min(samples.size(), takeHeld());
    std::copy_n(shorts_.data() + heldNext_, count, samples.data());
    heldNext_ += count;
    return counted(static_cast<sf_count_t>(count));
  }
  bool atEnd() const override { return ended_; }
  double sampleRateHz() const override { return info_.samplerate; }
  bool isLive() const override { return false; }
  std::string error() const override { return error_; }

 private:
  // A damaged file stops like a short one; only the library's error state tells them apart.
  void noteReadError() {
    int error = heldReadError_ != SF_ERR_NO_ERROR ? heldReadError_ : sf_error(file_);
    if (error == SF_ERR_NO_ERROR) return;
    error_ = describe(name_, "damaged: reading stopped after " + std::to_string(framesRead_) + " of " +
                                 std::to_string(info_.frames) + " samples (" + soundFileErrorText(error) + ")");
  }

  bool isMonoShorts() const { return info_.channels == 1 && (info_.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16; }

  std::size_t counted(sf_count_t got) {
    if (got <= 0) {
      ended_ = true;
      noteReadError();
      return 0;
    }
    framesRead_ += got;
    return static_cast<std::size_t>(got);
  }

  // The samples held from the last read of the file, read afresh when all are handed out.
  std::size_t takeHeld() {
    if (heldNext_ == heldCount_) {
      sf_count_t got = sf_readf_short(file_, shorts_.data(), static_cast<sf_count_t>(shorts_.size()));
      heldNext_ = 0;
      heldCount_ = got > 0 ? static_cast<std::size_t>(got) : 0;
      // The next read clears the library's error state, so it is kept until the held samples run out.
      if (int error = sf_error(file_); error != SF_ERR_NO_ERROR) heldReadError_ = error;
    }
    return heldCount_ - heldNext_;
  }

  // The first channel only: a stereo recording of a discriminator is the same twice.
  sf_count_t readFirstChannel(float* samples, std::size_t wanted) {
    if (isMonoShorts()) {
      // Scaled here as the library would, eight at a time.
      std::size_t count = std::min(wanted, takeHeld());
      scaleSamples(shorts_.data() + heldNext_, count, samples);
      heldNext_ += count;
      return static_cast<sf_count_t>(count);
    }
    sf_count_t got = sf_readf_float(file_, frames_.data(), static_cast<sf_count_t>(wanted));
    for (sf_count_t i = 0; i < got; ++i) samples[i] = frames_[i * info_.channels];
    return got;
  }

  SNDFILE* file_;
  SF_INFO info_;
  std::string name_;
  std::vector<float> frames_;
  std::vector<std::int16_t> shorts_ = std::vector<std::int16_t>(heldFileSamples);
  std::size_t heldNext_ = 0;   // the next of shorts_ to hand out
  std::size_t heldCount_ = 0;  // how many of shorts_ the last read filled
  int heldReadError_ = SF_ERR_NO_ERROR;
  sf_count_t framesRead_ = 0;
  bool ended_ = false;
  std::string error_;
};

class AlsaCapture : public PcmCapture {
 public:
  explicit AlsaCapture(snd_pcm_t* pcm) : pcm_(pcm) {}
  ~AlsaCapture() override { snd_pcm_close(pcm_); }
  int wait(int timeoutMs) override { return snd_pcm_wait(pcm_, timeoutMs); }
  long readFrames(std::int16_t* frames, unsigned long count) override { return snd_pcm_readi(pcm_, frames, count); }
  int recover(int error) override { return snd_pcm_recover(pcm_, error, 1); }
  int pollDescriptor() const override {
    pollfd entry{};
    return snd_pcm_poll_descriptors(pcm_, &entry, 1) == 1 ? entry.fd : -1;
  }

 private:
  snd_pcm_t* pcm_;
};

class CaptureSource : public AudioSource {
 public:
  CaptureSource(std::unique_ptr<PcmCapture> capture, std::string input, unsigned rateHz, unsigned channels)
      : capture_(std::move(capture)), input_(std::move(input)), rateHz_(rateHz), channels_(channels),
        frames_(channels * 4096) {}

  std::size_t read(std::span<float> samples) override {
    if (ended_) return 0;
    int waited = capture_->wait(liveWaitMs);
    if (waited == 0) return 0;
    std::size_t wanted = std::min(samples.size(), frames_.size() / channels_);
    long got = waited < 0 ? waited : capture_->readFrames(frames_.data(), wanted);
    if (got == -EAGAIN) return 0;
    if (got < 0) {
      recoverFrom(static_cast<int>(got));
      return 0;
    }
    for (long i = 0; i < got; ++i) samples[i] = frames_[i * channels_] / 32768.0f;
    return static_cast<std::size_t>(got);
  }
  bool atEnd() const override { return ended_; }
  double sampleRateHz() const override { return rateHz_; }
  bool isLive() const override { return true; }
  int pollDescriptor() const override { return capture_->pollDescriptor(); }
  std::string error() const override { return error_; }
  std::uint64_t overruns() const override { return overruns_.load(std::memory_order_relaxed); }

 private:
  // An overrun loses samples but the capture goes on; a vanished device ends it.
  void recoverFrom(int error) {
    if (error == -EPIPE) overruns_.fetch_add(1, std::memory_order_relaxed);
    int recovered = capture_->recover(error);
    if (recovered >= 0) return;
    ended_ = true;
    error_ = describe(input_, std::string("capture stopped: ") + snd_strerror(recovered));
  }

  std::unique_ptr<PcmCapture> capture_;
  std::string input_;
  unsigned rateHz_;
  unsigned channels_;
  std::vector<std::int16_t> frames_;
  bool ended_ = false;
  std::string error_;
  // Read by the main loop while the pump reads the device.
  std::atomic<std::uint64_t> overruns_{0};
};

std::string soundFileReason(int error) {
  if (error == SF_ERR_UNRECOGNISED_FORMAT) return "not a sound file of a known format";
  return std::string("damaged or unsupported sound file (") + sf_error_number(error) + ")";
}

AudioInput openSoundFile(const std::string& name, const AudioOptions& options) {
  struct stat status {};
  if (::stat(name.c_str(), &status) != 0) return failure(name, std::strerror(errno));
  if (S_ISDIR(status.st_mode)) return failure(name, "is a directory");
  int descriptor = ::open(name.c_str(), O_RDONLY);
  if (descriptor < 0) return failure(name, std::strerror(errno));
  ::close(descriptor);
  if (status.st_size == 0) return failure(name, "the file is empty");

  SF_INFO info{};
  SNDFILE* file = sf_open(name.c_str(), SFM_READ, &info);
  if (file == nullptr) return failure(name, soundFileReason(sf_error(nullptr)));
  if (info.frames <= 0) {
    sf_close(file);
    return failure(name, "no audio samples in the file (truncated?)");
  }
  std::string rateProblem = checkSampleRate(info.samplerate, options.bitRate);
  if (!rateProblem.empty()) {
    sf_close(file);
    return failure(name, rateProblem);
  }
  return AudioInput{std::make_unique<SoundFileSource>(file, info, name), {}};
}

void silentAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

// Returns what failed, or nullptr when the device captures as asked.
const char* configureCapture(snd_pcm_t* pcm, unsigned& rate, unsigned& channels, int& error) {
  snd_pcm_hw_params_t* params = nullptr;
  snd_pcm_hw_params_alloca(&params);
  snd_pcm_uframes_t buffer = rate / 4;  // a quarter second rides out a busy moment
  if ((error = snd_pcm_hw_params_any(pcm, params)) < 0) return "no capture configuration";
  if ((error = snd_pcm_hw_params_set_access(pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0)
    return "no interleaved access";
  if ((error = snd_pcm_hw_params_set_format(pcm, params, SND_PCM_FORMAT_S16_LE)) < 0)
    return "no signed 16-bit samples";
  if ((error = snd_pcm_hw_params_set_channels_near(pcm, params, &channels)) < 0)
    return "no usable channel count";
  if ((error = snd_pcm_hw_params_set_rate_near(pcm, params, &rate, nullptr)) < 0)
    return "sample rate not available";
  if ((error = snd_pcm_hw_params_set_buffer_size_near(pcm, params, &buffer)) < 0)
    return "no usable buffer size";
  if ((error = snd_pcm_hw_params(pcm, params)) < 0) return "cannot apply the capture settings";
  if ((error = snd_pcm_prepare(pcm)) < 0) return "cannot start capture";
  return nullptr;
}

AudioInput openAlsa(const std::string& input, const std::string& device,
                    const AudioOptions& options) {
  // The library would print its own complaints; the caller prints ours.
  snd_lib_error_set_handler(silentAlsaErrors);
  snd_pcm_t* pcm = nullptr;
  int error = snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_CAPTURE, 0);
  if (error < 0) return failure(input, std::string("cannot open capture device: ") + snd_strerror(error));
  unsigned rate = static_cast<unsigned>(options.rawRateHz);
  unsigned channels = 1;
  if (const char* step = configureCapture(pcm, rate, channels, error)) {
    snd_pcm_close(pcm);
    return failure(input, std::string(step) + ": " + snd_strerror(error));
  }
  std::string rateProblem = checkSampleRate(rate, options.bitRate);
  if (!rateProblem.empty()) {
    snd_pcm_close(pcm);
    return failure(input, rateProblem);
  }
  return AudioInput{makeCaptureSource(std::make_unique<AlsaCapture>(pcm), input, rate, channels), {}};
}

AudioInput openUdp(const std::string& input, std::string_view where, const AudioOptions& options) {
  std::string address = "127.0.0.1";
  std::string_view portText = where;
  if (auto colon = where.rfind(':'); colon != std::string_view::npos) {
    address = std::string(where.substr(0, colon));
    portText = where.substr(colon + 1);
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
      address = address.substr(1, address.size() - 2);
  }
  int port = -1;
  auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  if (error != std::errc{} || end != portText.data() + portText.size() || port < 0 || port > 65535)
    return failure(input, "bad UDP port \"" + std::string(portText) + "\"");

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  if (int lookup = ::getaddrinfo(address.c_str(), service.c_str(), &hints, &found); lookup != 0)
    return failure(input, "unknown address \"" + address + "\": " + ::gai_strerror(lookup));
  int socket = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
  if (socket < 0 || ::bind(socket, found->ai_addr, found->ai_addrlen) != 0) {
    std::string reason = std::string("cannot listen: ") + std::strerror(errno);
    if (socket >= 0) ::close(socket);
    ::freeaddrinfo(found);
    return failure(input, reason);
  }
  ::freeaddrinfo(found);
  return AudioInput{std::make_unique<UdpAudioSource>(socket, options.rawRateHz), {}};
}

}  // namespace

std::string checkSampleRate(double rateHz, int bitRate) {
  // Below the bit rate the fastest alternation of bits is past the Nyquist limit.
  if (rateHz < bitRate)
    return "sample rate " + std::to_string(static_cast<long>(rateHz)) + " Hz is too low for " +
           std::to_string(bitRate) + " bit/s (at least " + std::to_string(bitRate) + " Hz needed)";
  if (rateHz > highestRateHz)
    return "sample rate " + std::to_string(static_cast<long>(rateHz)) + " Hz is above " +
           std::to_string(highestRateHz) + " Hz";
  return {};
}

std::optional<int> parseSampleRate(std::string_view text) {
  int rate = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rate);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || rate <= 0)
    return std::nullopt;
  return rate;
}

bool takesRawRate(const std::string& input) {
  return input == "-" || input.starts_with("udp:") || input.starts_with("alsa:");
}

std::unique_ptr<AudioSource> makeCaptureSource(std::unique_ptr<PcmCapture> capture, std::string input,
                                               unsigned rateHz, unsigned channels) {
  return std::make_unique<CaptureSource>(std::move(capture), std::move(input), rateHz, channels);
}

AudioInput openAudioSource(const std::string& input, const AudioOptions& options) {
  if (input.empty()) return failure(input, "no input named");
  if (takesRawRate(input)) {
    std::string rateProblem = checkSampleRate(options.rawRateHz, options.bitRate);
    if (!rateProblem.empty()) return failure(input, rateProblem);
  }
  if (input == "-")
    return AudioInput{std::make_unique<RawStreamSource>(STDIN_FILENO, options.rawRateHz, false), {}};
  if (input.starts_with("udp:")) return openUdp(input, std::string_view(input).substr(4), options);
  if (input.starts_with("alsa:")) {
    std::string device = input.substr(5);
    if (device.empty()) return failure(input, "no capture device named");
    return openAlsa(input, device, options);
  }
  return openSoundFile(input, options);
}

RawStreamSource::RawStreamSource(int descriptor, double rateHz, bool ownsDescriptor)
    : descriptor_(descriptor), rateHz_(rateHz), ownsDescriptor_(ownsDescriptor) {}

RawStreamSource::~RawStreamSource() {
  if (ownsDescriptor_) ::close(descriptor_);
}

std::size_t RawStreamSource::fill(std::size_t wanted) {
  if (!ended_ && pending_.size() < 2 * wanted && waitReadable(descriptor_, liveWaitMs)) {
    std::size_t have = pending_.size();
    pending_.resize(have + rawChunkBytes);
    ssize_t got = ::read(descriptor_, pending_.data() + have, rawChunkBytes);
    if (got < 0 && errno != EINTR && errno != EAGAIN) ended_ = true;
    if (got == 0) ended_ = true;
    pending_.resize(have + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
  }
  return std::min(wanted, pending_.size() / 2);
}

void RawStreamSource::handedOut(std::size_t samples) {
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(2 * samples));
  // A lone byte at the very end is half a sample: drop it.
  if (ended_ && pending_.size() == 1) pending_.clear();
}

std::size_t RawStreamSource::read(std::span<float> samples) {
  std::size_t count = fill(samples.size());
  scaleLittleEndian(pending_.data(), count, samples.data());
  handedOut(count);
  return count;
}

bool RawStreamSource::givesShorts() const { return std::endian::native == std::endian::little; }

std::size_t RawStreamSource::readShorts(std::span<std::int16_t> samples) {
  if (!givesShorts()) return 0;
  std::size_t count = fill(samples.size());
  if (count > 0) std::memcpy(samples.data(), pending_.data(), 2 * count);
  handedOut(count);
  return count;
}

UdpAudioSource::~UdpAudioSource() { ::close(socket_); }

UdpAudioSource::UdpAudioSource(int socket, double rateHz) : socket_(socket), rateHz_(rateHz) {}

// The kernel's count of datagrams it dropped for want of room in the socket's
// buffer: the samples lost while the reader was held up.
void UdpAudioSource::takeDropCount() {
  std::uint32_t memory[SK_MEMINFO_VARS] = {};
  socklen_t length = sizeof memory;
  if (::getsockopt(socket_, SOL_SOCKET, SO_MEMINFO, memory, &length) != 0) return;
  if (length <= SK_MEMINFO_DROPS * sizeof memory[0]) return;
  droppedDatagrams_ = memory[SK_MEMINFO_DROPS];
}

std::size_t UdpAudioSource::read(std::span<float> samples) {
  if (pendingStart_ >= pending_.size() && waitReadable(socket_, liveWaitMs)) {
    // One buffer for every datagram: a sender's 50 a second would otherwise each take a fresh 64 KiB.
    datagram_.resize(datagramBytes);
    std::vector<std::uint8_t>& datagram = datagram_;
    ssize_t got = ::recv(socket_, datagram.data(), datagram.size(), MSG_DONTWAIT);
    takeDropCount();
    pending_.clear();
    pendingStart_ = 0;
    for (ssize_t i = 0; i + 1 < got; i += 2) pending_.push_back(sampleFromBytes(datagram[i], datagram[i + 1]));
  }
  std::size_t count = std::min(samples.size(), pending_.size() - pendingStart_);
  std::copy_n(pending_.begin() + static_cast<std::ptrdiff_t>(pendingStart_), count, samples.begin());
  pendingStart_ += count;
  return count;
}

int UdpAudioSource::localPort() const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return -1;
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  return -1;
}

}  // namespace zembrix
