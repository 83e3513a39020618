#include "system/system_file.h"

#include "platform/fatal.h"
#include "platform/safe_file.h"

namespace zembrix {

void writeSystemFile(const std::string& fileName, const std::string& text) {
  if (!saveGuard().savingAllowed()) return;
  SafeFileWriter file(fileName);
  if (!file.isOpen()) fatal("could not open sys.txt file for write", fileName);
  file.write(text);
  // A write that failed fails the commit, which leaves the old file and its backup.
  if (!file.commit()) fatal("could not open sys.txt file for write", fileName);
}

}  // namespace zembrix
