#include "platform/pc/machine.h"

namespace zembrix {

Machine& machine() {
  static Machine installed;
  return installed;
}

std::uint8_t inPort(std::uint16_t port) { return machine().bus->in(port); }

void outPort(std::uint16_t port, std::uint8_t value) { machine().bus->out(port, value); }

}  // namespace zembrix
