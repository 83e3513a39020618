// IQ bytes from a file, or from standard input ("-") as rtl_sdr writes them.
#pragma once

#include <memory>
#include <string>

#include "platform/common/iq_byte_source.h"

namespace zembrix {

struct IqBytesOpened {
  std::unique_ptr<IqByteSource> source;
  std::string error;  // names the input and the reason when source is empty
};

IqBytesOpened openIqFile(const std::string& input);

}  // namespace zembrix
