// A TCP connection that never makes its caller wait: connects in the
// background, hands whatever the peer sends to a callback, and reconnects when
// the peer goes away. Sending while there is no connection drops the bytes; a
// peer that comes back is first sent the bytes last given to sendAndReplay.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/common/clock.h"

namespace zembrix {

struct NetworkAddress {
  std::string host;
  std::uint16_t port = 0;
  bool operator==(const NetworkAddress&) const = default;
};

// "host:port" or "[v6 address]:port" with a port of 1..65535.
bool parseNetworkAddress(std::string_view text, NetworkAddress* address);
std::string toString(const NetworkAddress& address);

// The addresses a host name stands for, or why there are none.
struct ResolvedAddress;

class TcpClient {
 public:
  static constexpr std::int64_t defaultRetryNs = 1'000'000'000;
  static constexpr std::int64_t connectTimeoutNs = 5'000'000'000;
  // Bytes the peer has not taken yet; beyond this, new bytes are dropped.
  static constexpr std::size_t maxPendingBytes = 64 * 1024;

  using ReceiveHandler = std::function<void(std::string_view bytes)>;

  // label names the connection in notices (e.g. "RIGCTL 127.0.0.1:4532").
  // The first connection attempt is made here; nothing waits for it.
  TcpClient(NetworkAddress address, std::string label, Clock& clock, ReceiveHandler received,
            std::int64_t retryNs = defaultRetryNs);
  ~TcpClient();
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  void send(std::string_view bytes);
  // Sends like send() and keeps the bytes as the first thing every later
  // connection is sent, so a peer that restarts learns the latest state.
  void sendAndReplay(std::string_view bytes);
  // Later connections are sent nothing first: the state there was is over.
  void forgetReplay();

  // One step of the connection's work: waits up to waitMs (-1: until something
  // happens) for the socket, then connects, reads, writes or reconnects as due.
  // The received handler runs inside this call.
  void service(int waitMs);
  // Runs service() on a thread of its own until the client is destroyed or stopThread().
  void startThread();
  // Once it returns, the handler is called no more and no notice is posted.
  void stopThread();

  bool connected() const;
  int connectionsMade() const;
  // While the peer cannot be reached: the line that said so ("<label>: <why>").
  // Empty while connected, and before the first attempt has failed.
  std::string downNotice() const;

 private:
  enum class State { idle, connecting, connected };

  void queue(std::string_view bytes);
  void flushLocked();
  void beginConnectLocked(std::int64_t nowNs, const ResolvedAddress& resolved);
  void tryNextAddressLocked(std::int64_t nowNs, std::string problem);
  void finishConnectLocked();
  void dropLocked(const std::string& reason, std::int64_t retryAtNs);
  void readAvailableLocked(std::string& received);
  std::string noticeText(const std::string& text) const;
  void noticeLocked(const std::string& text);
  int pollTimeoutLocked(int waitMs, std::int64_t nowNs) const;
  void wake();

  const NetworkAddress address_;
  const std::string label_;
  Clock& clock_;
  ReceiveHandler received_;
  const std::int64_t retryNs_;

  mutable std::mutex mutex_;
  State state_ = State::idle;
  int socket_ = -1;
  std::unique_ptr<ResolvedAddress> candidates_;  // of the connection being made
  std::size_t nextCandidate_ = 0;
  int wakeDescriptor_ = -1;
  std::int64_t retryAtNs_ = 0;
  std::int64_t connectDeadlineNs_ = 0;
  std::string pending_;
  std::string replay_;
  bool broken_ = false;
  std::string brokenReason_;
  std::string lastProblem_;
  int connections_ = 0;

  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace zembrix
