#include "platform/files.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <unistd.h>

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

std::string fullProgramPath(const std::string& argv0) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (argv0.find('/') != std::string::npos) {
    fs::path whole = fs::absolute(argv0, error);
    return error ? argv0 : whole.lexically_normal().string();
  }
  const char* searchPath = std::getenv("PATH");
  std::istringstream directories(searchPath ? searchPath : "");
  std::string directory;
  while (std::getline(directories, directory, ':')) {
    fs::path candidate = fs::absolute(fs::path(directory.empty() ? "." : directory) / argv0, error);
    if (!error && ::access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate, error))
      return candidate.lexically_normal().string();
  }
  return argv0;
}

}  // namespace zembrix
