// A receiver followed over the network with the rigctld protocol: an SDR
// program's remote-control port or rigctld itself. Only "F <hertz>" is sent;
// replies are read and dropped, and a refusal is shown to the operator.
#pragma once

#include <string>
#include <string_view>

#include "platform/common/clock.h"
#include "platform/net/tcp_client.h"
#include "scanner/receiver_models.h"

namespace zembrix {

// Splits the peer's replies into lines; "RPRT n" with n other than 0 is posted
// as a notice.
class RigctlReplies {
 public:
  static constexpr std::size_t maxLineLength = 256;

  explicit RigctlReplies(std::string peerLabel) : peerLabel_(std::move(peerLabel)) {}
  void take(std::string_view bytes);

 private:
  void takeLine(std::string_view line);

  std::string peerLabel_;
  std::string partial_;
};

// Its row gives the bytes; they go over the connection instead of a port. The
// row has no start-up commands: they would be sent before the link is there.
class Rigctl : public TableScanner, private CommandLink {
 public:
  // Connects at once (without waiting for the connection).
  Rigctl(const ReceiverModel& model, const NetworkAddress& address, Clock& clock);

  // The connection's work is done by service() or its own thread.
  TcpClient& connection() { return connection_; }
  std::string linkDownNotice() const override { return connection_.downNotice(); }

 private:
  void sendCommand(std::string_view bytes) override;
  void forgetLatestCommand() override;

  RigctlReplies replies_;
  TcpClient connection_;
};

// The row's receiver at the connection's network address, serviced by its own thread.
std::unique_ptr<Scanner> makeRigctl(const ReceiverModel& model, const ReceiverConnection& connection,
                                    double bitsPerSecond);

}  // namespace zembrix
