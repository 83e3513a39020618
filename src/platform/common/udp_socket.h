// A UDP socket connected to a host and port, for the outputs that send
// datagrams: the first address of the host that takes a connection.
#pragma once

#include <string>

namespace zembrix {

struct UdpConnection {
  int fd = -1;            // the caller's to close; -1 on failure
  bool resolved = false;  // the host was found (else reason is the lookup's)
  std::string reason;     // why it failed
};

UdpConnection connectUdp(const std::string& host, int port);

}  // namespace zembrix
