// A small tmpfs (16 kB unless told) in a folder of the test's own, for a disk that fills up:
// unmounted when the test ends, however it ends.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace zembrix::testing {

class SmallTmpfs {
 public:
  explicit SmallTmpfs(const std::string& folder, const std::string& size = "16k") : path_(folder) {
    std::filesystem::create_directories(path_);
    if (::mount("tmpfs", path_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0) {
      mounted_ = true;
    } else {
      error_ = std::string("cannot mount a small tmpfs here (needs root): ") + std::strerror(errno);
    }
  }
  ~SmallTmpfs() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  // Takes the rest of the disk: what a file has left is the room of its own last page.
  void fill() const {
    int filler = ::open(file("filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    char block[512] = {};
    while (::write(filler, block, sizeof block) > 0) {
    }
    ::close(filler);
  }
  void makeRoom() const { std::filesystem::remove(file("filler")); }

 private:
  std::string path_;
  bool mounted_ = false;
  std::string error_;
};

}  // namespace zembrix::testing
