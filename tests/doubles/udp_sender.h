// A sender of raw 16-bit samples to a UDP port on loopback, one datagram a send.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <span>
#include <string>

namespace zembrix::testing {

class UdpSender {
 public:
  explicit UdpSender(int port) : socket_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    to_.sin_family = AF_INET;
    to_.sin_port = htons(static_cast<std::uint16_t>(port));
    to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  }
  ~UdpSender() { ::close(socket_); }
  UdpSender(const UdpSender&) = delete;
  UdpSender& operator=(const UdpSender&) = delete;

  // Samples in [-1, 1), as 16-bit little-endian.
  bool send(std::span<const float> samples) {
    std::string bytes;
    for (float sample : samples) {
      auto value = static_cast<std::int16_t>(sample * 32767.0f);
      bytes += static_cast<char>(value & 0xFF);
      bytes += static_cast<char>((value >> 8) & 0xFF);
    }
    return sendBytes(bytes);
  }
  bool sendBytes(const std::string& bytes) {
    return ::sendto(socket_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to_), sizeof to_) ==
           static_cast<ssize_t>(bytes.size());
  }

 private:
  int socket_;
  sockaddr_in to_{};
};

}  // namespace zembrix::testing
