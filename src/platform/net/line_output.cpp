#include "platform/net/line_output.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/common/udp_socket.h"
#include "platform/net/tcp_client.h"

namespace zembrix {
namespace {

constexpr std::string_view udpPrefix = "udp:";
constexpr int openFlags = O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC;
// Not an error the system gives: the reader took nothing for the whole flush time.
constexpr int gaveUp = -1;

std::int64_t steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string reasonText(int error) {
  if (error == EPIPE) return "the reader went away";
  if (error == gaveUp) return "the reader took nothing";
  return std::strerror(error);
}

// A file, a FIFO or standard output, written by the writer thread. Lines that
// cannot be written are lost and said once; a line cut short by a failure is
// ended before the next one, so no line is ever glued to a torn one.
class StreamTarget {
 public:
  StreamTarget(std::string label, std::string path, int fd, std::chrono::milliseconds flushTime,
               std::shared_ptr<OutputNotices> notices)
      : label_(std::move(label)),
        path_(std::move(path)),
        flushTime_(flushTime),
        notices_(std::move(notices)),
        endingFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (fd >= 0) take(fd);
  }
  ~StreamTarget() {
    closeOwn();
    if (endingFd_ >= 0) ::close(endingFd_);
  }
  StreamTarget(const StreamTarget&) = delete;
  StreamTarget& operator=(const StreamTarget&) = delete;

  std::size_t deliver(const std::vector<std::string>& lines);
  void ending();

 private:
  bool ready();
  bool moved() const;
  void take(int fd);
  void closeOwn();
  std::size_t writeText(std::string_view text, int& error);
  bool waitWritable(int& error);
  void failed(const std::string& why);
  void recovered();

  const std::string label_;
  const std::string path_;  // empty for standard output, which is never opened again
  const std::chrono::milliseconds flushTime_;
  std::shared_ptr<OutputNotices> notices_;
  int fd_ = -1;
  bool blocking_ = false;
  bool regular_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool atLineStart_ = true;
  bool failing_ = false;
  int endingFd_;
  std::atomic<std::int64_t> giveUpNs_{-1};
};

void StreamTarget::take(int fd) {
  fd_ = fd;
  struct stat status {};
  regular_ = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  device_ = status.st_dev;
  inode_ = status.st_ino;
  blocking_ = (::fcntl(fd, F_GETFL) & O_NONBLOCK) == 0;
}

void StreamTarget::closeOwn() {
  if (fd_ >= 0 && !path_.empty()) ::close(fd_);
  fd_ = -1;
}

bool StreamTarget::moved() const {
  if (!regular_) return false;
  struct stat status {};
  return ::stat(path_.c_str(), &status) != 0 || status.st_dev != device_ || status.st_ino != inode_;
}

// A FIFO without a reader yet is looked at again with every batch, as is a
// file that was moved away.
bool StreamTarget::ready() {
  if (fd_ >= 0 && (path_.empty() || !moved())) return true;
  int fd = ::open(path_.c_str(), openFlags, 0644);
  if (fd < 0) {
    failed(errno == ENXIO ? "no reader on " + path_ + " yet" : "cannot append to " + path_ + ": " + std::strerror(errno));
    return false;
  }
  closeOwn();
  take(fd);
  atLineStart_ = true;
  return true;
}

std::size_t StreamTarget::deliver(const std::vector<std::string>& lines) {
  if (!ready()) return lines.size();
  // One write for all the lines waiting: a busy site gives many lines a second.
  std::string text = atLineStart_ ? "" : "\n";
  const std::size_t start = text.size();
  for (const std::string& line : lines) text.append(line).push_back('\n');
  int error = 0;
  std::size_t done = writeText(text, error);
  if (done > 0) atLineStart_ = text[done - 1] == '\n';
  auto whole = static_cast<std::size_t>(
      std::count(text.begin() + static_cast<std::ptrdiff_t>(std::min(start, done)),
                 text.begin() + static_cast<std::ptrdiff_t>(done), '\n'));
  if (error != 0) {
    failed("writing to " + (path_.empty() ? std::string("standard output") : path_) + " failed: " + reasonText(error));
  } else {
    recovered();
  }
  return lines.size() - whole;
}

std::size_t StreamTarget::writeText(std::string_view text, int& error) {
  std::size_t done = 0;
  while (done < text.size()) {
    // A descriptor that blocks is written no more than a pipe takes at once
    // after it said it has room, so that no write can hold the end up.
    if (blocking_ && !waitWritable(error)) return done;
    std::size_t size = text.size() - done;
    if (blocking_) size = std::min<std::size_t>(size, PIPE_BUF);
    ssize_t written = ::write(fd_, text.data() + done, size);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno == EAGAIN) {
      if (!waitWritable(error)) return done;
      continue;
    }
    error = written < 0 ? errno : EIO;
    return done;
  }
  return done;
}

// Until the writer is to end, a reader is waited for as long as it takes;
// from then on for the flush time at most.
bool StreamTarget::waitWritable(int& error) {
  for (;;) {
    std::int64_t giveUpNs = giveUpNs_.load();
    int timeoutMs = -1;
    if (giveUpNs >= 0) {
      std::int64_t leftNs = giveUpNs - steadyNs();
      if (leftNs <= 0) {
        error = gaveUp;
        return false;
      }
      timeoutMs = static_cast<int>(leftNs / 1'000'000) + 1;
    }
    pollfd waits[2] = {{fd_, POLLOUT, 0}, {endingFd_, POLLIN, 0}};
    // Once ending, the signal stays readable; only the time counts then.
    int count = ::poll(waits, giveUpNs >= 0 || endingFd_ < 0 ? 1 : 2, timeoutMs);
    if (count < 0 && errno != EINTR) {
      error = errno;
      return false;
    }
    // A reader gone shows as an error on the descriptor; the write then says which.
    if (count > 0 && waits[0].revents != 0) return true;
  }
}

void StreamTarget::ending() {
  if (flushTime_ < std::chrono::milliseconds::zero()) return;
  giveUpNs_.store(steadyNs() + std::chrono::duration_cast<std::chrono::nanoseconds>(flushTime_).count());
  std::uint64_t one = 1;
  if (endingFd_ >= 0) [[maybe_unused]] ssize_t written = ::write(endingFd_, &one, sizeof one);
}

void StreamTarget::failed(const std::string& why) {
  notices_->setTrouble(why);
  if (failing_) return;
  failing_ = true;
  notices_->post(label_ + ": " + why + "; events are dropped and counted");
}

void StreamTarget::recovered() {
  if (!failing_) return;
  failing_ = false;
  notices_->setTrouble("");
  notices_->post(label_ + ": writing to " + (path_.empty() ? std::string("standard output") : path_) + " again");
}

// Owns a descriptor for the writer's lifetime.
struct Descriptor {
  explicit Descriptor(int fd) : fd(fd) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd;
};

LineOutputOpened failed(const char* setting, const std::string& why) { return {nullptr, std::string(setting) + ": " + why}; }

std::unique_ptr<QueuedLineWriter> streamWriter(const LineOutputOptions& options, std::string path, int fd) {
  auto notices = std::make_shared<OutputNotices>();
  auto target = std::make_shared<StreamTarget>(options.settingName, std::move(path), fd, options.flushTime, notices);
  return std::make_unique<QueuedLineWriter>(
      [target](const std::vector<std::string>& lines) { return target->deliver(lines); },
      QueuedLineWriter::defaultCapacity, QueuedLineWriter::WhenFull::drop, [target] { target->ending(); }, notices);
}

LineOutputOpened openUdp(std::string_view where, const char* setting) {
  NetworkAddress address;
  if (!parseNetworkAddress(where, &address)) {
    return failed(setting, "\"udp:" + std::string(where) + "\" should be udp:host:port with a port of 1 to 65535");
  }
  const UdpConnection connection = connectUdp(address.host, address.port);
  if (!connection.resolved) return failed(setting, "unknown host " + address.host + " (" + connection.reason + ")");
  if (connection.fd < 0) return failed(setting, "cannot send to " + toString(address) + ": " + connection.reason);
  const int fd = connection.fd;
  auto socket = std::make_shared<Descriptor>(fd);
  // A datagram nobody receives is lost, as UDP always allows.
  return {std::make_unique<QueuedLineWriter>(
              [socket](const std::vector<std::string>& lines) {
                for (const std::string& line : lines) (void)::send(socket->fd, line.data(), line.size(), MSG_NOSIGNAL);
                return std::size_t{0};
              }),
          ""};
}

}  // namespace


void OutputNotices::post(std::string text) {
  std::lock_guard lock(mutex_);
  posted_.push_back(std::move(text));
}

std::vector<std::string> OutputNotices::take() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> taken;
  taken.swap(posted_);
  return taken;
}

void OutputNotices::setTrouble(std::string why) {
  std::lock_guard lock(mutex_);
  trouble_ = std::move(why);
}

std::string OutputNotices::trouble() const {
  std::lock_guard lock(mutex_);
  return trouble_;
}

QueuedLineWriter::QueuedLineWriter(Deliver deliver, std::size_t capacity, WhenFull whenFull, Ending ending,
                                   std::shared_ptr<OutputNotices> notices)
    : deliver_(std::move(deliver)),
      ending_(std::move(ending)),
      notices_(notices ? std::move(notices) : std::make_shared<OutputNotices>()),
      capacity_(capacity),
      whenFull_(whenFull),
      thread_([this] { drain(); }) {}

void QueuedLineWriter::setWhenFull(WhenFull whenFull) {
  std::lock_guard lock(mutex_);
  whenFull_ = whenFull;
}

QueuedLineWriter::~QueuedLineWriter() { finish(); }

void QueuedLineWriter::finish() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  if (ending_) ending_();
  ready_.notify_one();
  thread_.join();
}

bool QueuedLineWriter::write(std::string line) {
  bool wakeWriter = false;
  {
    std::unique_lock lock(mutex_);
    if (whenFull_ == WhenFull::wait) room_.wait(lock, [this] { return lines_.size() < capacity_ || stopping_; });
    if (lines_.size() >= capacity_ || stopping_) {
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
  // A reader that went away fails the write (EPIPE) instead of ending the
  // program: the signal a write raises goes to this thread, which holds it.
  sigset_t brokenPipe;
  sigemptyset(&brokenPipe);
  sigaddset(&brokenPipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);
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
    std::size_t lost = deliver_(batch);
    dropped_.fetch_add(lost, std::memory_order_relaxed);
    lock.lock();
  }
}

LineOutputOpened openLineOutput(const std::string& target, const LineOutputOptions& options) {
  const char* setting = options.settingName;
  if (target.empty()) return failed(setting, "no file, \"-\" or udp:host:port given");
  if (target == "-") {
    if (options.audioOnStandardInput) {
      return failed(setting, std::string("\"-\" (standard output) cannot be used while the audio comes from "
                                         "standard input (") + options.audioSetting + ")");
    }
    if (options.screenOnStandardOutput) {
      return failed(setting, "\"-\" (standard output) cannot be used while the screen is shown there; "
                             "give a file, a FIFO or udp:host:port");
    }
    return {streamWriter(options, "", STDOUT_FILENO), ""};
  }
  if (target.rfind(udpPrefix, 0) == 0) return openUdp(std::string_view(target).substr(udpPrefix.size()), setting);
  int fd = ::open(target.c_str(), openFlags, 0644);
  // A FIFO nobody reads yet is waited for by the writer, not here.
  if (fd < 0 && errno != ENXIO) return failed(setting, "cannot append to " + target + ": " + std::strerror(errno));
  return {streamWriter(options, target, fd), ""};
}

}  // namespace zembrix
