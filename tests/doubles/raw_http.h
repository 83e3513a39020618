// Plain sockets to a server on loopback, for what a hostile or slow peer does
// that an HTTP client library will not: half requests, huge heads, silence.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace zembrix::testing {

class RawConnection {
 public:
  explicit RawConnection(int port) {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<std::uint16_t>(port));
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(socket_, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0;
  }
  ~RawConnection() { ::close(socket_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }
  // False once the server stopped taking the bytes.
  bool send(const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
      ssize_t wrote = ::send(socket_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (wrote <= 0) return false;
      at += static_cast<std::size_t>(wrote);
    }
    return true;
  }
  // What arrives until the server closes, or until `enough` is in it, or
  // nothing came for waitMs (a bound for a server that hangs).
  std::string receive(const std::string& enough = {}, int waitMs = 5000) {
    std::string got;
    char buffer[8192];
    for (;;) {
      if (!enough.empty() && got.find(enough) != std::string::npos) return got;
      pollfd ready{socket_, POLLIN, 0};
      if (::poll(&ready, 1, waitMs) <= 0) return got;
      ssize_t read = ::recv(socket_, buffer, sizeof buffer, 0);
      if (read <= 0) {
        closedByServer_ = true;
        return got;
      }
      got.append(buffer, static_cast<std::size_t>(read));
    }
  }
  // Whether the server closed the connection, looking without waiting.
  bool closedByServer() {
    char byte;
    for (;;) {
      ssize_t read = ::recv(socket_, &byte, 1, MSG_DONTWAIT);
      if (read > 0) continue;
      if (read == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) closedByServer_ = true;
      return closedByServer_;
    }
  }

 private:
  int socket_ = -1;
  bool connected_ = false;
  bool closedByServer_ = false;
};

// One request on a connection of its own, and the whole answer.
inline std::string askOnce(int port, const std::string& request) {
  RawConnection connection(port);
  if (!connection.connected() || !connection.send(request)) return "<not sent>";
  return connection.receive();
}

}  // namespace zembrix::testing
