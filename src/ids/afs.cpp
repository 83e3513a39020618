#include "ids/afs.h"

#include <charconv>

#include "platform/common/formatted.h"
#include "platform/common/settings.h"

namespace zembrix {

namespace {

constexpr int idBits = 16;

int digitsOf(unsigned value) {
  int digits = 1;
  while (value >= 10) {
    value /= 10;
    ++digits;
  }
  return digits;
}

unsigned largest(int bits) { return (1u << bits) - 1; }

std::optional<int> widthAt(std::string_view& text) {
  int bits = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bits);
  if (error != std::errc() || bits < 1) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return bits;
}

}  // namespace

std::optional<AfsSplit> parseAfsSplit(std::string_view text) {
  int widths[3] = {};
  for (int part = 0; part < 3; ++part) {
    if (part > 0) {
      if (text.empty() || text.front() != ',') return std::nullopt;
      text.remove_prefix(1);
    }
    std::optional<int> bits = widthAt(text);
    if (!bits) return std::nullopt;
    widths[part] = *bits;
  }
  AfsSplit split{widths[0], widths[1], widths[2]};
  if (!text.empty() || split.totalBits() > idBits) return std::nullopt;
  return split;
}

std::string afsText(std::uint16_t id, const AfsSplit& split) {
  if (id > largest(split.totalBits())) return {};
  unsigned subfleet = id & largest(split.subfleetBits);
  unsigned fleet = (id >> split.subfleetBits) & largest(split.fleetBits);
  unsigned agency = id >> (split.subfleetBits + split.fleetBits);
  return formatted("%0*u-%0*u%0*u", digitsOf(largest(split.agencyBits)), agency, digitsOf(largest(split.fleetBits)),
                   fleet, digitsOf(largest(split.subfleetBits)), subfleet);
}

std::string afsText(std::uint16_t id) { return afsText(id, settings().afsSplit); }

}  // namespace zembrix
