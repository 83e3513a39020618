// The IDs the channel tests put on their channels, and the cells their rows pad to.
#pragma once

#include <cstdint>
#include <string>

#include "ids/designation.h"

namespace zembrix::testing {

inline designation makeId(char kind, std::uint16_t id, const char* title, std::uint8_t priority = 0,
                          std::uint8_t colour = 7) {
  designation d;
  d.kind = kind;
  d.id = id;
  d.setTitle(title);
  d.priority = priority;
  d.colour = colour;
  return d;
}

inline std::string pad(const std::string& text, std::size_t width) {
  return text + std::string(width - text.size(), ' ');
}

}  // namespace zembrix::testing
