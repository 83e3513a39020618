#include "platform/net/rtl_tcp_source.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/common/notices.h"

namespace zembrix {
namespace {

constexpr int readWaitMs = 50;
constexpr std::string_view dongleMagic = "RTL0";

void appendCommand(std::string& commands, std::uint8_t command, std::uint32_t value) {
  commands += static_cast<char>(command);
  for (int shift = 24; shift >= 0; shift -= 8) commands += static_cast<char>((value >> shift) & 0xFF);
}

std::uint32_t bigEndian(std::string_view bytes) {
  std::uint32_t value = 0;
  for (char c : bytes.substr(0, 4)) value = (value << 8) | static_cast<std::uint8_t>(c);
  return value;
}

}  // namespace

std::string rtlTcpCommands(const RtlTcpTuning& tuning) {
  std::string commands;
  appendCommand(commands, rtlTcpCommand::setSampleRate, tuning.sampleRateHz);
  appendCommand(commands, rtlTcpCommand::setFrequency, tuning.centreHz);
  appendCommand(commands, rtlTcpCommand::setGainMode, tuning.gainTenthsDb ? 1 : 0);
  if (tuning.gainTenthsDb) appendCommand(commands, rtlTcpCommand::setGain, static_cast<std::uint32_t>(*tuning.gainTenthsDb));
  return commands;
}

RtlTcpSource::RtlTcpSource(NetworkAddress address, const RtlTcpTuning& tuning, Clock& clock)
    : label_("rtl_tcp:" + toString(address)),
      client_(address, label_, clock, [this](std::string_view bytes) { received(bytes); }) {
  client_.sendAndReplay(rtlTcpCommands(tuning));
  client_.startThread();
}

RtlTcpSource::~RtlTcpSource() = default;

std::string RtlTcpSource::waitForFirstHeader(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock lock(mutex_);
  while (headersSeen_ == 0 && headerProblem_.empty()) {
    lock.unlock();
    // The client says why while no connection stands: refused, unreachable, no such host.
    std::string down = client_.downNotice();
    lock.lock();
    if (!down.empty() && client_.connectionsMade() == 0) return down;
    if (std::chrono::steady_clock::now() >= deadline)
      return label_ + (client_.connectionsMade() == 0 ? ": no connection" : ": no answer") + " within " +
             std::to_string(timeoutMs / 1000) + " s";
    arrived_.wait_for(lock, std::chrono::milliseconds(readWaitMs));
  }
  return headersSeen_ > 0 ? std::string() : headerProblem_;
}

// Runs on the client's thread. Each connection begins with its own header.
void RtlTcpSource::received(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  const int connection = client_.connectionsMade();
  if (connection != connection_) {
    connection_ = connection;
    header_.clear();
    headerDone_ = false;
    connectionGood_ = false;
    // A pair cut in half by the drop would turn I into Q for the rest of the stream.
    if ((held_.size() - heldStart_) % 2 != 0) held_.pop_back();
  }
  if (!headerDone_) {
    const std::size_t wanted = std::min(bytes.size(), headerBytes - header_.size());
    header_.append(bytes.substr(0, wanted));
    bytes.remove_prefix(wanted);
    if (header_.size() < headerBytes) return;
    headerDone_ = true;
    if (!std::string_view(header_).starts_with(dongleMagic)) {
      headerProblem_ = label_ + ": not an rtl_tcp server (no \"RTL0\" header)";
      postNotice(headerProblem_);
    } else {
      ++headersSeen_;
      connectionGood_ = true;
      tunerType_ = bigEndian(std::string_view(header_).substr(4));
    }
    arrived_.notify_all();
  }
  if (!connectionGood_) return;
  if (held_.size() - heldStart_ + bytes.size() > heldBytes) {
    // The reader fell behind: what does not fit is lost, whole pairs of it.
    const std::size_t room = (heldBytes - (held_.size() - heldStart_)) & ~std::size_t{1};
    droppedBytes_ += bytes.size() - room;
    ++overruns_;
    bytes = bytes.substr(0, room);
  }
  if (heldStart_ > 0 && heldStart_ >= held_.size() / 2) {
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(heldStart_));
    heldStart_ = 0;
  }
  held_.insert(held_.end(), bytes.begin(), bytes.end());
  arrived_.notify_all();
}

std::size_t RtlTcpSource::read(std::span<std::uint8_t> bytes) {
  std::unique_lock lock(mutex_);
  if (held_.size() - heldStart_ < 2)
    arrived_.wait_for(lock, std::chrono::milliseconds(readWaitMs), [this] { return held_.size() - heldStart_ >= 2; });
  // Whole pairs only, so a drop never leaves half of one with the reader.
  const std::size_t count = std::min(bytes.size(), held_.size() - heldStart_) & ~std::size_t{1};
  std::memcpy(bytes.data(), held_.data() + heldStart_, count);
  heldStart_ += count;
  return count;
}

std::uint64_t RtlTcpSource::overruns() const {
  std::lock_guard lock(mutex_);
  return overruns_;
}

std::uint32_t RtlTcpSource::tunerType() const {
  std::lock_guard lock(mutex_);
  return tunerType_;
}

}  // namespace zembrix
