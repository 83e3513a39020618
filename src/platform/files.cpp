#include "platform/files.h"

#include <cstdio>
#include <filesystem>

namespace zembrix {

void makeBackup(const std::string& fileName) {
  std::string::size_type dot = fileName.rfind('.');
  std::string::size_type slash = fileName.rfind('/');
  // Without an extension there is no backup name that differs from the file's own.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return;
  std::string backupName = fileName.substr(0, dot) + ".bak";
  // With no file to back up, the old backup may be the only good copy left
  // (a save that failed half-way removed the file already).
  std::error_code error;
  if (!std::filesystem::exists(fileName, error)) return;
  std::remove(backupName.c_str());
  std::rename(fileName.c_str(), backupName.c_str());
  std::remove(fileName.c_str());
}

}  // namespace zembrix
