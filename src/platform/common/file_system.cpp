#include "platform/common/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace zembrix {
namespace {

class PosixFileSystem : public FileSystem {
 public:
  int create(const std::string& path) override {
    int descriptor;
    do {
      descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
  }

  bool write(int descriptor, std::string_view data) override {
    while (!data.empty()) {
      ssize_t written = ::write(descriptor, data.data(), data.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
  }

  bool sync(int descriptor) override { return ::fsync(descriptor) == 0; }

  // Not retried on EINTR: on Linux the descriptor is gone either way.
  bool close(int descriptor) override { return ::close(descriptor) == 0; }

  bool readAll(const std::string& path, std::string& contents) override {
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return false;
    contents.clear();
    char block[65536];
    ssize_t got;
    while ((got = ::read(descriptor, block, sizeof block)) != 0) {
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) break;
      contents.append(block, static_cast<std::size_t>(got));
    }
    ::close(descriptor);
    return got == 0;
  }

  bool exists(const std::string& path) override {
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0;
  }

  bool link(const std::string& existing, const std::string& newName) override {
    return ::link(existing.c_str(), newName.c_str()) == 0;
  }

  bool rename(const std::string& from, const std::string& to) override {
    return std::rename(from.c_str(), to.c_str()) == 0;
  }

  bool remove(const std::string& path) override { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

  bool syncFolder(const std::string& folder) override {
    int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return false;
    bool synced = ::fsync(descriptor) == 0;
    ::close(descriptor);
    return synced;
  }
};

PosixFileSystem posixFileSystem;
FileSystem* current = &posixFileSystem;

}  // namespace

FileSystem& fileSystem() { return *current; }

void setFileSystem(FileSystem* replacement) { current = replacement ? replacement : &posixFileSystem; }

}  // namespace zembrix
