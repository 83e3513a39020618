// A browser that asks for the web view's events, reads their first bytes and
// then never reads again: what a hung page looks like to the server.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace zembrix::testing {

class StuckBrowser {
 public:
  explicit StuckBrowser(int port) {
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int small = 4096;
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<std::uint16_t>(port));
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(socket_, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0;
    std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    connected_ = connected_ && ::send(socket_, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size());
    // Reading the first snapshot shows the server has taken it as a browser.
    std::string seen;
    char buffer[512];
    while (connected_ && seen.find("data: ") == std::string::npos) {
      ssize_t got = ::recv(socket_, buffer, sizeof buffer, 0);
      if (got <= 0) connected_ = false;
      if (got > 0) seen.append(buffer, static_cast<std::size_t>(got));
    }
  }
  ~StuckBrowser() { ::close(socket_); }
  bool connected() const { return connected_; }

 private:
  int socket_ = -1;
  bool connected_ = false;
};

}  // namespace zembrix::testing
