// Agency-fleet-subfleet: the form in which scanners and published talkgroup
// lists show an EDACS group, its ID split from the top bit down.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/common/settings.h"

namespace zembrix {

// "4,4,3": three widths of at least one bit, sixteen bits at most in all.
std::optional<AfsSplit> parseAfsSplit(std::string_view text);
inline constexpr const char* afsSettingProblem =
    "TRACKAFS should be the agency, fleet and subfleet bits, such as 4,4,3";

// Each part as many decimal digits as its largest value has, the fleet and
// subfleet run together: 586 with 4/4/3 is agency 4, fleet 9, subfleet 2,
// "04-092". Empty for an ID wider than the split.
std::string afsText(std::uint16_t id, const AfsSplit& split);
// With the split of the settings (TRACKAFS).
std::string afsText(std::uint16_t id);

}  // namespace zembrix
