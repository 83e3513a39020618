// A recorded call read back from its metadata file, for an upload kept for a
// later try (also after the program was started again).
#pragma once

#include <optional>
#include <string>

#include "record/recorded_call.h"

namespace zembrix {

// metadataPath: ".../calls/<system>/<YYYY>/<MM>/<DD>/<epoch>-<target>.json"; the
// recording is the file of the same name beside it. Why not, in error.
std::optional<RecordedCall> readRecordedCall(const std::string& metadataPath, std::string& error);

}  // namespace zembrix
