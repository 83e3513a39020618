// IQ bytes from an rtl_tcp server: every connection is first sent the
// centre frequency, the sample rate and the gain, and the 12-byte dongle
// header it answers with is checked and left out of the stream. A connection
// that drops is made again by itself; the samples go on where the new one starts.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/common/clock.h"
#include "platform/common/iq_byte_source.h"
#include "platform/net/tcp_client.h"

namespace zembrix {

struct RtlTcpTuning {
  std::uint32_t centreHz = 0;
  std::uint32_t sampleRateHz = 0;
  std::optional<int> gainTenthsDb;  // none: the tuner's automatic gain
};

// The protocol's commands: one byte of command, a big-endian 32-bit value.
namespace rtlTcpCommand {
inline constexpr std::uint8_t setFrequency = 0x01;
inline constexpr std::uint8_t setSampleRate = 0x02;
inline constexpr std::uint8_t setGainMode = 0x03;  // 0 automatic, 1 manual
inline constexpr std::uint8_t setGain = 0x04;      // tenths of a dB
}  // namespace rtlTcpCommand

// The commands a connection is sent first, in order.
std::string rtlTcpCommands(const RtlTcpTuning& tuning);

class RtlTcpSource : public IqByteSource {
 public:
  // Bytes held for the reader; beyond this the newest are dropped (and counted).
  static constexpr std::size_t heldBytes = 8 << 20;
  static constexpr std::size_t headerBytes = 12;

  RtlTcpSource(NetworkAddress address, const RtlTcpTuning& tuning, Clock& clock);
  ~RtlTcpSource() override;

  // Waits up to timeoutMs for the first connection's header: empty once it
  // came, else what the server did instead (refused, closed, no header).
  std::string waitForFirstHeader(int timeoutMs);

  std::size_t read(std::span<std::uint8_t> bytes) override;
  bool atEnd() const override { return false; }
  bool isLive() const override { return true; }
  std::uint64_t overruns() const override;
  void stop() override { client_.stopThread(); }
  int connectionsMade() const { return client_.connectionsMade(); }
  // The tuner type the last header named.
  std::uint32_t tunerType() const;

 private:
  void received(std::string_view bytes);

  const std::string label_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::uint8_t> held_;
  std::size_t heldStart_ = 0;
  std::string header_;
  int connection_ = 0;  // the connection whose bytes came last
  bool headerDone_ = false;
  bool connectionGood_ = false;  // its header said rtl_tcp
  int headersSeen_ = 0;
  std::string headerProblem_;
  std::uint32_t tunerType_ = 0;
  std::uint64_t droppedBytes_ = 0;
  std::uint64_t overruns_ = 0;
  // Last: its thread calls received() until it is gone.
  TcpClient client_;
};

}  // namespace zembrix
