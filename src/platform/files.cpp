#include "platform/files.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <unistd.h>

#include "platform/file_system.h"

namespace zembrix {

namespace {

bool copyFile(FileSystem& files, const std::string& from, const std::string& to) {
  std::string contents;
  if (!files.readAll(from, contents)) return false;
  int descriptor = files.create(to);
  if (descriptor < 0) return false;
  bool copied = files.write(descriptor, contents) && files.sync(descriptor);
  return files.close(descriptor) && copied;
}

}  // namespace

std::string backupNameOf(const std::string& fileName) {
  std::string::size_type dot = fileName.rfind('.');
  std::string::size_type slash = fileName.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return fileName.substr(0, dot) + ".bak";
}

bool makeBackup(const std::string& fileName) {
  FileSystem& files = fileSystem();
  std::string backupName = backupNameOf(fileName);
  if (backupName.empty() || !files.exists(fileName)) return true;
  // The copy is made whole under a name of its own, so the backup name holds
  // the old backup until the rename gives it the new one.
  std::string pending = backupName + ".tmp";
  bool ready = files.remove(pending) && (files.link(fileName, pending) || copyFile(files, fileName, pending));
  bool made = ready && files.rename(pending, backupName);
  // Still there when the backup already was the file itself (a rename between
  // two names of one file does nothing).
  files.remove(pending);
  return made;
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
