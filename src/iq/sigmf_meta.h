// The few fields of a SigMF recording's ".sigmf-meta" file that say how to
// read its ".sigmf-data": the sample format, the rate and the centre.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "iq/iq_format.h"

namespace zembrix {

struct SigmfMeta {
  IqFormat format = IqFormat::cu8;
  double sampleRateHz = 0;
  double centreHz = 0;  // 0 when the first capture gives none
};

struct SigmfRead {
  std::optional<SigmfMeta> meta;
  std::string error;  // names the file and what is wrong when meta is empty
};

// The meta file beside a ".sigmf-data" (or named itself); empty for any other name.
std::string sigmfMetaPathFor(const std::string& input);
SigmfRead readSigmfMeta(const std::string& metaPath);
// The same from the file's text; name is for messages.
SigmfRead parseSigmfMeta(std::string_view text, const std::string& name);

}  // namespace zembrix
