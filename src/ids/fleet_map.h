// Fleet maps: how the letters 'A' to 'N' (and 'a' to 'n') split a 16-bit ID,
// from the top bit down, into bank, fleet, subfleet and member fields.
#pragma once

#include <cstdint>
#include <optional>

namespace zembrix {

struct IdField {
  std::uint16_t mask;
  int shift;
  std::uint16_t of(std::uint16_t id) const { return static_cast<std::uint16_t>((id >> shift) & mask); }
};

struct FleetMap {
  IdField bank;
  IdField fleet;
  IdField subfleet;
  // Everything below the subfleet field is the member within it.
  std::uint16_t memberMask() const { return static_cast<std::uint16_t>((1u << subfleet.shift) - 1); }
  std::uint16_t subfleetMask() const { return static_cast<std::uint16_t>(subfleet.mask << subfleet.shift); }
};

inline constexpr FleetMap fleetMaps[] = {
    {{0x7, 13}, {0x7F, 6}, {0x3, 4}},   // A
    {{0x7, 13}, {0xF, 9}, {0x7, 6}},    // B
    {{0x7, 13}, {0x7, 10}, {0x7, 7}},   // C
    {{0x7, 13}, {0, 0}, {0xF, 9}},      // D
    {{0x7, 13}, {0x3F, 7}, {0x3, 5}},   // E
    {{0x7, 13}, {0x1F, 8}, {0x7, 5}},   // F
    {{0x7, 13}, {0x1F, 8}, {0x3, 6}},   // G
    {{0x7, 13}, {0xF, 9}, {0x3, 7}},    // H
    {{0x7, 13}, {0x7, 10}, {0x3, 8}},   // I
    {{0x7, 13}, {0x3, 11}, {0x7, 8}},   // J
    {{0x7, 13}, {0x1, 12}, {0xF, 8}},   // K
    {{0x6, 13}, {0, 0}, {0xF, 10}},     // L: bank shown as 0, 2, 4, 6
    {{0x4, 13}, {0, 0}, {0xF, 11}},     // M: bank shown as 0 or 4
    {{0, 0}, {0, 0}, {0xF, 12}},        // N: no bank field
};

// The map of a fleet-map letter in either case, none for any other character.
inline const FleetMap* fleetMapOf(char letter) {
  if (letter >= 'A' && letter <= 'N') return &fleetMaps[letter - 'A'];
  if (letter >= 'a' && letter <= 'n') return &fleetMaps[letter - 'a'];
  return nullptr;
}

// A hybrid bank's code after a message named `code` for it: a fleet-map
// letter in its lower-case form. Any other code, such as the '0' of a patch
// announcement, has no hybrid form and leaves the bank as it was.
inline char hybridBankCode(char bank, char code) {
  if (code >= 'A' && code <= 'N') return static_cast<char>(code - 'A' + 'a');
  if (code >= 'a' && code <= 'n') return code;
  return bank;
}

// Eight banks of 8192 IDs: the top three bits.
inline int bankOf(std::uint16_t id) { return id >> 13; }

}  // namespace zembrix
