#include "platform/common/files.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/common/file_system.h"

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
  // two names of one file does nothing). The error of a failed step is kept
  // for the caller's message.
  int error = errno;
  files.remove(pending);
  errno = error;
  return made;
}

// Opened without waiting, so that a FIFO in a file's place cannot hold the
// program up before it is refused.
std::string saveFailureText(std::string_view message, const std::string& fileName, int error) {
  std::string text(message);
  text += "\r\n";
  if (message.find(fileName) == std::string_view::npos) text += fileName + ": ";
  return text + std::strerror(error);
}

std::string audioFileBeside(const std::string& metadataPath) {
  if (!metadataPath.ends_with(".json")) return "";
  const std::string stem = metadataPath.substr(0, metadataPath.size() - 5);
  for (const char* extension : {".opus", ".wav", ".flac", ".m4a", ".mp3"}) {
    struct stat status {};
    if (::stat((stem + extension).c_str(), &status) == 0 && S_ISREG(status.st_mode)) return stem + extension;
  }
  return "";
}

FileContents readWholeFile(const std::string& fileName) {
  FileContents contents;
  int descriptor = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    if (errno != ENOENT) contents.error = std::strerror(errno);
    contents.found = errno != ENOENT;
    return contents;
  }
  contents.found = true;
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) {
    contents.error = std::strerror(errno);
  } else if (S_ISDIR(status.st_mode)) {
    contents.error = "a folder is in its place";
  } else if (!S_ISREG(status.st_mode)) {
    contents.error = "not a regular file";
  } else {
    char block[65536];
    for (;;) {
      ssize_t got = ::read(descriptor, block, sizeof block);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) contents.error = std::strerror(errno);
      if (got <= 0) break;
      contents.text.append(block, static_cast<std::size_t>(got));
    }
  }
  ::close(descriptor);
  if (!contents.error.empty()) contents.text.clear();
  return contents;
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
