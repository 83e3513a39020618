// A TCP listener on 127.0.0.1 standing in for a network-controlled receiver.
// Every wait is for an event, bounded by a generous guard so that a fault
// fails the test instead of hanging it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace zembrix::testing {

class LoopbackListener {
 public:
  static constexpr int guardMs = 10'000;

  // port 0: any free port.
  explicit LoopbackListener(std::uint16_t port = 0) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    bound_ = ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
             ::listen(listener_, 4) == 0;
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~LoopbackListener() {
    closePeer();
    ::close(listener_);
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  bool bound() const { return bound_; }
  std::uint16_t port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  // Waits for the next client; false when none came within the guard.
  bool accept() {
    closePeer();
    if (!readable(listener_)) return false;
    peer_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return peer_ >= 0;
  }
  // A connection waiting to be accepted, without waiting for one.
  bool hasWaitingClient() const {
    pollfd entry{listener_, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1;
  }

  // Reads until count line feeds have arrived (or the guard or the peer ends it).
  std::string readLines(int count) {
    std::string text;
    while (count > 0 && readable(peer_)) {
      char c;
      if (::recv(peer_, &c, 1, 0) != 1) break;
      text += c;
      if (c == '\n') --count;
    }
    return text;
  }
  // Whatever has arrived and nothing more.
  std::string readWaiting() {
    std::string text;
    char buffer[256];
    ssize_t count;
    while ((count = ::recv(peer_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) text.append(buffer, count);
    return text;
  }
  void write(const std::string& text) { ::send(peer_, text.data(), text.size(), MSG_NOSIGNAL); }
  void closePeer() {
    if (peer_ >= 0) ::close(peer_);
    peer_ = -1;
  }

 private:
  static bool readable(int descriptor) {
    pollfd entry{descriptor, POLLIN, 0};
    return ::poll(&entry, 1, guardMs) == 1;
  }

  int listener_ = -1;
  int peer_ = -1;
  bool bound_ = false;
  std::uint16_t port_ = 0;
};

// A port on which nothing listens (taken from the system, then given back).
inline std::uint16_t unusedLoopbackPort() {
  LoopbackListener probe;
  return probe.port();
}

}  // namespace zembrix::testing
