// Where the control channel is when TRACKCONTROL does not say: the channel a
// system file in the folder marks as the control channel ('d' in its second
// flag column), if it lies inside the IQ span.
#pragma once

#include <filesystem>

#include "iq/iq_blocks.h"

namespace zembrix {

// In Hz; 0 when no system file there names one inside the span.
double controlChannelOfSystemFiles(const std::filesystem::path& folder, const IqSpan& span);

}  // namespace zembrix
