#include "platform/common/udp_socket.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zembrix {

UdpConnection connectUdp(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  UdpConnection connection;
  if (int lookup = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); lookup != 0) {
    connection.reason = ::gai_strerror(lookup);
    return connection;
  }
  connection.resolved = true;
  for (addrinfo* a = found; a && connection.fd < 0; a = a->ai_next) {
    connection.fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (connection.fd >= 0 && ::connect(connection.fd, a->ai_addr, a->ai_addrlen) != 0) {
      ::close(connection.fd);
      connection.fd = -1;
    }
  }
  if (connection.fd < 0) connection.reason = std::strerror(errno);
  ::freeaddrinfo(found);
  return connection;
}

}  // namespace zembrix
