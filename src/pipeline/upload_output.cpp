#include "pipeline/upload_output.h"

namespace zembrix {

std::string UploadOutput::dropNotice(std::uint64_t failed) const {
  return "Uploads: " + std::to_string(failed) + " calls not sent; kept in " + CallUploader::keptListName +
         " for a later try";
}

}  // namespace zembrix
