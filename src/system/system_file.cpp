#include "system/system_file.h"

#include "platform/common/files.h"
#include "platform/common/safe_file.h"
#include "platform/pc/fatal.h"

namespace zembrix {
namespace {
constexpr std::string_view writeFailure = "could not open sys.txt file for write";
}

void writeSystemFile(const std::string& fileName, const std::string& text) {
  if (!saveGuard().savingAllowed()) return;
  SafeFileWriter file(fileName);
  if (!file.isOpen()) fatal(saveFailureText(writeFailure, fileName, file.error()));
  file.write(text);
  // A write that failed fails the commit, which leaves the old file and its backup.
  if (!file.commit()) fatal(saveFailureText(writeFailure, fileName, file.error()));
}

}  // namespace zembrix
