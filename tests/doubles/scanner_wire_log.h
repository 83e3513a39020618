// What a receiver saw on its serial line, read back from the fake port bus:
// runs of sent bytes, and "@<bit/s>" wherever the line's speed was set.
#pragma once

#include <string>
#include <vector>

#include "doubles/fake_machine.h"
#include "serial/com_port.h"

namespace zembrix::testing {

inline std::vector<std::string> wireLog(const FakePortBus& bus, int baseAddress) {
  constexpr std::uint8_t dlab = 0x80;
  std::vector<std::string> log;
  bool latchOpen = false;
  unsigned divisor = 0;
  auto sentByte = [&log](std::uint8_t byte) {
    if (log.empty() || log.back().starts_with("@")) log.emplace_back();
    log.back() += static_cast<char>(byte);
  };
  for (const PortAccess& access : bus.accesses) {
    if (access.kind != PortAccess::write) continue;
    int offset = access.port - baseAddress;
    if (offset == 3) {
      bool opening = access.value & dlab;
      if (latchOpen && !opening && divisor) log.push_back("@" + std::to_string(115200 / divisor));
      latchOpen = opening;
      if (opening) divisor = 0;
    } else if (offset == 0) {
      if (latchOpen)
        divisor = (divisor & 0xFF00) | access.value;
      else
        sentByte(access.value);
    } else if (offset == 1 && latchOpen) {
      divisor = (divisor & 0x00FF) | (access.value << 8);
    }
  }
  return log;
}

// Every byte sent, speeds left out.
inline std::string wireBytes(const FakePortBus& bus, int baseAddress) {
  std::string bytes;
  for (const std::string& entry : wireLog(bus, baseAddress))
    if (!entry.starts_with("@")) bytes += entry;
  return bytes;
}

// A COM1 that is ready to send, with its own set-up forgotten.
struct ReadyReceiverPort {
  static constexpr int base = 0x3F8;
  explicit ReadyReceiverPort(FakeMachine& pc) : bus(pc.bus), port(1) {
    bus.hold(base + 5, 0x60);
    bus.accesses.clear();
  }
  std::vector<std::string> log() const { return wireLog(bus, base); }
  std::string bytes() const { return wireBytes(bus, base); }
  void forget() { bus.accesses.clear(); }

  FakePortBus& bus;
  ComPort port;
};

}  // namespace zembrix::testing
