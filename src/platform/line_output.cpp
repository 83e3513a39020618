#include "platform/line_output.h"

#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/tcp_client.h"

namespace zembrix {
namespace {

constexpr std::string_view udpPrefix = "udp:";

// Owns a descriptor for the writer's lifetime.
struct Descriptor {
  explicit Descriptor(int fd, bool owned = true) : fd(fd), owned(owned) {}
  ~Descriptor() {
    if (owned && fd >= 0) ::close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd;
  bool owned;
};

void writeAll(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    // A reader that went away loses the rest; decoding goes on.
    if (written <= 0) return;
    done += static_cast<std::size_t>(written);
  }
}

// One write for all the lines waiting: a busy site gives many lines a second.
QueuedLineWriter::Deliver streamDelivery(std::shared_ptr<Descriptor> out) {
  return [out](const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text.append(line).push_back('\n');
    writeAll(out->fd, text);
  };
}

LineOutputOpened failed(const char* setting, const std::string& why) { return {nullptr, std::string(setting) + ": " + why}; }

LineOutputOpened openUdp(std::string_view where, const char* setting) {
  NetworkAddress address;
  if (!parseNetworkAddress(where, &address)) {
    return failed(setting, "\"udp:" + std::string(where) + "\" should be udp:host:port with a port of 1 to 65535");
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* list = nullptr;
  std::string service = std::to_string(address.port);
  if (int error = ::getaddrinfo(address.host.c_str(), service.c_str(), &hints, &list); error != 0) {
    return failed(setting, "unknown host " + address.host + " (" + ::gai_strerror(error) + ")");
  }
  int fd = -1;
  for (addrinfo* a = list; a && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(list);
  if (fd < 0) return failed(setting, "cannot send to " + toString(address) + ": " + std::strerror(errno));
  auto socket = std::make_shared<Descriptor>(fd);
  // A datagram nobody receives is lost, as UDP always allows.
  return {std::make_unique<QueuedLineWriter>(
              [socket](const std::vector<std::string>& lines) {
                for (const std::string& line : lines) (void)::send(socket->fd, line.data(), line.size(), MSG_NOSIGNAL);
              }),
          ""};
}

}  // namespace

QueuedLineWriter::QueuedLineWriter(Deliver deliver, std::size_t capacity, WhenFull whenFull)
    : deliver_(std::move(deliver)), capacity_(capacity), whenFull_(whenFull), thread_([this] { drain(); }) {}

void QueuedLineWriter::setWhenFull(WhenFull whenFull) {
  std::lock_guard lock(mutex_);
  whenFull_ = whenFull;
}

QueuedLineWriter::~QueuedLineWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_one();
  thread_.join();
}

bool QueuedLineWriter::write(std::string line) {
  bool wakeWriter = false;
  {
    std::unique_lock lock(mutex_);
    if (whenFull_ == WhenFull::wait) room_.wait(lock, [this] { return lines_.size() < capacity_; });
    if (lines_.size() >= capacity_) {
      dropped_.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
    wakeWriter = lines_.empty() || lines_.size() + 1 == capacity_ / 2;
    lines_.push_back(std::move(line));
  }
  // The writer takes the whole queue at once: it waits on an empty one, and
  // on one half full while it gathers.
  if (wakeWriter) ready_.notify_one();
  return true;
}

void QueuedLineWriter::drain() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ready_.wait(lock, [this] { return stopping_ || !lines_.empty(); });
    if (lines_.empty()) return;
    // Events come in bursts: gathering them for a moment costs the reader a
    // little delay and saves a wake-up and a write for nearly every event.
    ready_.wait_for(lock, gatherTime, [this] { return stopping_ || lines_.size() >= capacity_ / 2; });
    std::vector<std::string> batch;
    batch.swap(lines_);
    room_.notify_all();
    lock.unlock();
    deliver_(batch);
    lock.lock();
  }
}

LineOutputOpened openLineOutput(const std::string& target, bool audioOnStandardInput, const char* settingName,
                                const char* audioSetting) {
  if (target.empty()) return failed(settingName, "no file, \"-\" or udp:host:port given");
  if (target == "-") {
    if (audioOnStandardInput) {
      return failed(settingName, std::string("\"-\" (standard output) cannot be used while the audio comes from "
                                             "standard input (") + audioSetting + ")");
    }
    return {std::make_unique<QueuedLineWriter>(streamDelivery(std::make_shared<Descriptor>(STDOUT_FILENO, false))),
            ""};
  }
  if (target.rfind(udpPrefix, 0) == 0) return openUdp(std::string_view(target).substr(udpPrefix.size()), settingName);
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return failed(settingName, "cannot append to " + target + ": " + std::strerror(errno));
  return {std::make_unique<QueuedLineWriter>(streamDelivery(std::make_shared<Descriptor>(fd))), ""};
}

}  // namespace zembrix
