// What each value of a call's flags (0 to 63) means for the channel row: the
// call-type text, whether and how the call is followed, the call-type colour
// and the usage bits it leaves on its parties.
#pragma once

#include <cstdint>

namespace zembrix {

enum class FollowClass : std::uint8_t { none = 0, emergency = 1, normal = 2, notFollowed = 3 };

struct CallFlagEntry {
  char text[3];  // two characters and the NUL
  FollowClass followClass;
  std::uint16_t callColour;  // low 5 bits colour, 0x20 alert tone
  std::uint16_t usage;
};

inline constexpr int callFlagValues = 64;

// Flags beyond the table read as an unknown kind of call that is not followed.
const CallFlagEntry& callFlagEntry(std::uint16_t flags);

}  // namespace zembrix
