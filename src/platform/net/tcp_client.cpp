#include "platform/net/tcp_client.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

#include "platform/common/notices.h"

namespace zembrix {

struct ResolvedAddress {
  std::vector<sockaddr_storage> addresses;
  std::vector<socklen_t> lengths;
  std::string problem;
};

namespace {

constexpr std::int64_t nsPerMs = 1'000'000;

// numericOnly: no name service is asked, so the call cannot wait on the network.
ResolvedAddress resolve(const NetworkAddress& address, bool numericOnly) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | (numericOnly ? AI_NUMERICHOST : 0);
  addrinfo* list = nullptr;
  ResolvedAddress resolved;
  std::string service = std::to_string(address.port);
  int error = ::getaddrinfo(address.host.c_str(), service.c_str(), &hints, &list);
  if (error != 0) {
    resolved.problem = std::string("cannot resolve ") + address.host + ": " + ::gai_strerror(error);
    return resolved;
  }
  for (addrinfo* entry = list; entry; entry = entry->ai_next) {
    sockaddr_storage storage{};
    std::memcpy(&storage, entry->ai_addr, entry->ai_addrlen);
    resolved.addresses.push_back(storage);
    resolved.lengths.push_back(entry->ai_addrlen);
  }
  ::freeaddrinfo(list);
  return resolved;
}

void drainWake(int descriptor) {
  std::uint64_t count = 0;
  while (::read(descriptor, &count, sizeof count) > 0) {
  }
}

}  // namespace

bool parseNetworkAddress(std::string_view text, NetworkAddress* address) {
  std::string_view host;
  std::string_view port;
  if (!text.empty() && text.front() == '[') {
    std::size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos) return false;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  unsigned number = 0;
  auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
  if (host.empty() || port.empty() || error != std::errc() || end != port.data() + port.size() || number == 0 ||
      number > 65535)
    return false;
  address->host = std::string(host);
  address->port = static_cast<std::uint16_t>(number);
  return true;
}

std::string toString(const NetworkAddress& address) {
  std::string host = address.host.find(':') == std::string::npos ? address.host : "[" + address.host + "]";
  return host + ":" + std::to_string(address.port);
}

TcpClient::TcpClient(NetworkAddress address, std::string label, Clock& clock, ReceiveHandler received,
                     std::int64_t retryNs)
    : address_(std::move(address)),
      label_(std::move(label)),
      clock_(clock),
      received_(std::move(received)),
      retryNs_(retryNs) {
  wakeDescriptor_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  std::lock_guard lock(mutex_);
  std::int64_t nowNs = clock_.nanoseconds();
  retryAtNs_ = nowNs;
  // A host name is looked up by service(), which may wait; an address is used at once.
  ResolvedAddress numeric = resolve(address_, true);
  if (numeric.problem.empty()) beginConnectLocked(nowNs, numeric);
}

TcpClient::~TcpClient() {
  stopThread();
  if (socket_ >= 0) ::close(socket_);
  if (wakeDescriptor_ >= 0) ::close(wakeDescriptor_);
}

void TcpClient::startThread() {
  if (thread_.joinable()) return;
  thread_ = std::thread([this] {
    while (!stopping_) service(-1);
  });
}

void TcpClient::stopThread() {
  stopping_ = true;
  wake();
  if (thread_.joinable()) thread_.join();
}

void TcpClient::send(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  queue(bytes);
}

void TcpClient::sendAndReplay(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  replay_ = std::string(bytes);
  queue(bytes);
}

void TcpClient::forgetReplay() {
  std::lock_guard lock(mutex_);
  replay_.clear();
}

bool TcpClient::connected() const {
  std::lock_guard lock(mutex_);
  return state_ == State::connected;
}

int TcpClient::connectionsMade() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

std::string TcpClient::downNotice() const {
  std::lock_guard lock(mutex_);
  if (state_ == State::connected || lastProblem_.empty()) return "";
  return noticeText(lastProblem_);
}

void TcpClient::queue(std::string_view bytes) {
  if (state_ != State::connected || broken_) return;
  if (pending_.size() + bytes.size() > maxPendingBytes) return;
  pending_.append(bytes);
  flushLocked();
}

void TcpClient::flushLocked() {
  while (!pending_.empty() && !broken_) {
    ssize_t sent = ::send(socket_, pending_.data(), pending_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      pending_.erase(0, static_cast<std::size_t>(sent));
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      broken_ = true;
      brokenReason_ = std::strerror(errno);
    }
  }
  // The servicing thread must learn that it has to wait for room or reconnect.
  if (!pending_.empty() || broken_) wake();
}

void TcpClient::beginConnectLocked(std::int64_t nowNs, const ResolvedAddress& resolved) {
  if (!resolved.problem.empty()) {
    dropLocked(resolved.problem, nowNs + retryNs_);
    return;
  }
  candidates_ = std::make_unique<ResolvedAddress>(resolved);
  nextCandidate_ = 0;
  tryNextAddressLocked(nowNs, "no address");
}

// A name may stand for several addresses (localhost: ::1 and 127.0.0.1) and the
// peer may listen on one of them only, so each is tried before giving up.
void TcpClient::tryNextAddressLocked(std::int64_t nowNs, std::string problem) {
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
  while (candidates_ && nextCandidate_ < candidates_->addresses.size()) {
    const std::size_t i = nextCandidate_++;
    const sockaddr_storage& target = candidates_->addresses[i];
    int descriptor = ::socket(target.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
      problem = std::strerror(errno);
      continue;
    }
    int on = 1;
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    int result = ::connect(descriptor, reinterpret_cast<const sockaddr*>(&target), candidates_->lengths[i]);
    if (result == 0 || errno == EINPROGRESS) {
      socket_ = descriptor;
      state_ = State::connecting;
      connectDeadlineNs_ = nowNs + connectTimeoutNs;
      if (result == 0) finishConnectLocked();
      return;
    }
    problem = std::strerror(errno);
    ::close(descriptor);
  }
  dropLocked(problem, nowNs + retryNs_);
}

void TcpClient::finishConnectLocked() {
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  if (error != 0) {
    tryNextAddressLocked(clock_.nanoseconds(), std::strerror(error));
    return;
  }
  state_ = State::connected;
  ++connections_;
  if (!lastProblem_.empty()) noticeLocked("connected");
  lastProblem_.clear();
  pending_ = replay_;
  flushLocked();
}

void TcpClient::dropLocked(const std::string& reason, std::int64_t retryAtNs) {
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
  state_ = State::idle;
  pending_.clear();
  broken_ = false;
  retryAtNs_ = retryAtNs;
  // A peer that stays away is reported once, not at every attempt.
  if (reason != lastProblem_) noticeLocked(reason);
  lastProblem_ = reason;
}

void TcpClient::readAvailableLocked(std::string& received) {
  char buffer[4096];
  for (;;) {
    ssize_t count = ::recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (count > 0) {
      received.append(buffer, static_cast<std::size_t>(count));
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // A peer that went away is tried again at once: it may be restarting.
    dropLocked(count == 0 ? "connection closed by peer" : std::strerror(errno), clock_.nanoseconds());
    return;
  }
}

std::string TcpClient::noticeText(const std::string& text) const { return label_ + ": " + text; }

void TcpClient::noticeLocked(const std::string& text) { postNotice(noticeText(text)); }

int TcpClient::pollTimeoutLocked(int waitMs, std::int64_t nowNs) const {
  std::int64_t dueNs = -1;
  if (state_ == State::idle) dueNs = retryAtNs_;
  if (state_ == State::connecting) dueNs = connectDeadlineNs_;
  if (dueNs < 0) return waitMs;
  std::int64_t untilDueMs = dueNs <= nowNs ? 0 : (dueNs - nowNs + nsPerMs - 1) / nsPerMs;
  if (waitMs < 0) return static_cast<int>(std::min<std::int64_t>(untilDueMs, 60'000));
  return static_cast<int>(std::min<std::int64_t>(untilDueMs, waitMs));
}

void TcpClient::wake() {
  if (wakeDescriptor_ < 0) return;
  std::uint64_t one = 1;
  // A full counter already wakes the thread, so a failed write loses nothing.
  [[maybe_unused]] ssize_t written = ::write(wakeDescriptor_, &one, sizeof one);
}

void TcpClient::service(int waitMs) {
  std::unique_lock lock(mutex_);
  std::int64_t nowNs = clock_.nanoseconds();
  if (broken_) dropLocked(brokenReason_, nowNs);
  if (state_ == State::idle && nowNs >= retryAtNs_) {
    NetworkAddress address = address_;
    lock.unlock();
    // Looked up without the lock, so a slow name service never holds up a sender.
    ResolvedAddress resolved = resolve(address, false);
    lock.lock();
    nowNs = clock_.nanoseconds();
    if (state_ == State::idle) beginConnectLocked(nowNs, resolved);
  }

  pollfd descriptors[2] = {{wakeDescriptor_, POLLIN, 0}, {socket_, 0, 0}};
  if (state_ == State::connecting) descriptors[1].events = POLLOUT;
  if (state_ == State::connected) descriptors[1].events = static_cast<short>(POLLIN | (pending_.empty() ? 0 : POLLOUT));
  int polledSocket = socket_;
  int timeoutMs = pollTimeoutLocked(waitMs, nowNs);
  lock.unlock();
  int ready = ::poll(descriptors, polledSocket >= 0 ? 2 : 1, timeoutMs);
  lock.lock();
  if (ready > 0 && (descriptors[0].revents & POLLIN)) drainWake(wakeDescriptor_);

  std::string received;
  nowNs = clock_.nanoseconds();
  short events = ready > 0 && polledSocket == socket_ ? descriptors[1].revents : 0;
  if (state_ == State::connecting && events) finishConnectLocked();
  if (state_ == State::connecting && nowNs >= connectDeadlineNs_) tryNextAddressLocked(nowNs, "connection timed out");
  if (state_ == State::connected && (events & (POLLIN | POLLERR | POLLHUP))) readAvailableLocked(received);
  if (state_ == State::connected && (events & POLLOUT)) flushLocked();
  if (broken_) dropLocked(brokenReason_, nowNs);
  lock.unlock();
  if (!received.empty() && received_) received_(received);
}

}  // namespace zembrix
