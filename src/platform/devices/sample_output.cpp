#include "platform/devices/sample_output.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

#include "platform/common/udp_socket.h"

namespace zembrix {
namespace {

SampleOutputOpened failure(const std::string& setting, const std::string& target, const std::string& why) {
  return {nullptr, setting + "=" + target + ": " + why};
}

// A file or a pipe: written whole, so a file holds every sample in order.
class StreamOutput : public SampleOutput {
 public:
  StreamOutput(int fd, bool owned) : fd_(fd), owned_(owned) {}
  ~StreamOutput() override {
    if (owned_) ::close(fd_);
  }
  void write(std::span<const std::int16_t> samples) override {
    const auto* bytes = reinterpret_cast<const char*>(samples.data());
    std::size_t left = samples.size_bytes();
    while (left > 0) {
      ssize_t written = ::write(fd_, bytes, left);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        dropped_ += left / sizeof(std::int16_t);
        return;
      }
      bytes += written;
      left -= static_cast<std::size_t>(written);
    }
  }
  std::uint64_t dropped() const override { return dropped_; }

 private:
  int fd_;
  bool owned_;
  std::uint64_t dropped_ = 0;
};

class DatagramOutput : public SampleOutput {
 public:
  explicit DatagramOutput(int fd) : fd_(fd) {}
  ~DatagramOutput() override { ::close(fd_); }
  void write(std::span<const std::int16_t> samples) override {
    for (std::size_t at = 0; at < samples.size(); at += datagramSamples) {
      auto piece = samples.subspan(at, std::min(datagramSamples, samples.size() - at));
      if (::send(fd_, piece.data(), piece.size_bytes(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) dropped_ += piece.size();
    }
  }
  std::uint64_t dropped() const override { return dropped_; }

 private:
  int fd_;
  std::uint64_t dropped_ = 0;
};

class AlsaOutput : public SampleOutput {
 public:
  explicit AlsaOutput(snd_pcm_t* pcm) : pcm_(pcm) {}
  ~AlsaOutput() override { snd_pcm_close(pcm_); }
  void write(std::span<const std::int16_t> samples) override {
    snd_pcm_sframes_t written = snd_pcm_writei(pcm_, samples.data(), samples.size());
    if (written == -EPIPE && snd_pcm_prepare(pcm_) == 0) written = snd_pcm_writei(pcm_, samples.data(), samples.size());
    const std::size_t taken = written > 0 ? static_cast<std::size_t>(written) : 0;
    dropped_ += samples.size() - taken;
  }
  std::uint64_t dropped() const override { return dropped_; }

 private:
  snd_pcm_t* pcm_;
  std::uint64_t dropped_ = 0;
};

void silentAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

SampleOutputOpened openAlsa(const std::string& setting, const std::string& target, const std::string& device) {
  snd_lib_error_set_handler(silentAlsaErrors);
  snd_pcm_t* pcm = nullptr;
  // Non-blocking: the IQ is read on the thread that plays, and must not wait for the card.
  int error = snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (error < 0) return failure(setting, target, std::string("cannot open playback device: ") + snd_strerror(error));
  error = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, SampleOutput::rateHz, 1, 200'000);
  if (error < 0) {
    snd_pcm_close(pcm);
    return failure(setting, target, std::string("cannot play 48 kHz mono: ") + snd_strerror(error));
  }
  return {std::make_unique<AlsaOutput>(pcm), {}};
}

SampleOutputOpened openDatagrams(const std::string& setting, const std::string& target, std::string_view where) {
  const auto colon = where.rfind(':');
  if (colon == std::string_view::npos) return failure(setting, target, "should be udp:host:port");
  std::string host(where.substr(0, colon));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const std::string_view portText = where.substr(colon + 1);
  int port = 0;
  auto [end, problem] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  if (problem != std::errc{} || end != portText.data() + portText.size() || port < 1 || port > 65535)
    return failure(setting, target, "bad UDP port \"" + std::string(portText) + "\"");
  const UdpConnection connection = connectUdp(host, port);
  if (!connection.resolved) return failure(setting, target, "unknown host \"" + host + "\": " + connection.reason);
  if (connection.fd < 0) return failure(setting, target, "cannot send there: " + connection.reason);
  const int fd = connection.fd;
  return {std::make_unique<DatagramOutput>(fd), {}};
}

}  // namespace

SampleOutputOpened openSampleOutput(const std::string& target, const std::string& setting) {
  constexpr std::string_view alsa = "alsa:";
  constexpr std::string_view udp = "udp:";
  if (target.empty()) return failure(setting, target, "names no output");
  if (target == "-") return {std::make_unique<StreamOutput>(STDOUT_FILENO, false), {}};
  if (target.starts_with(alsa)) return openAlsa(setting, target, target.substr(alsa.size()));
  if (target.starts_with(udp)) return openDatagrams(setting, target, std::string_view(target).substr(udp.size()));
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return failure(setting, target, std::string("cannot write: ") + std::strerror(errno));
  return {std::make_unique<StreamOutput>(fd, true), {}};
}

}  // namespace zembrix
