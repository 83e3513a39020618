// The JSON file beside a recording, with the field names call servers and
// players already read from other recorders' files.
#pragma once

#include <string>

#include "record/recorded_call.h"

namespace zembrix {

// The whole file, ending in a newline.
std::string callMetadataJson(const RecordedCall& call);

}  // namespace zembrix
