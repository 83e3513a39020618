// The process's own file system with faults on request: any one operation can
// be made to fail (a failed write leaves half its data behind, as a full disk
// does), or the process killed just before its Nth operation. Every operation
// but the existence test is logged with the names it touched. Installs itself with a fresh save guard
// and puts back the file system and the guard it found.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "platform/common/file_system.h"
#include "platform/common/safe_file.h"

namespace zembrix::testing {

class FaultyFileSystem : public FileSystem {
 public:
  FaultyFileSystem() : real_(fileSystem()), savedGuard_(saveGuard()) {
    setFileSystem(this);
    saveGuard() = {};
  }
  ~FaultyFileSystem() override {
    setFileSystem(&real_);
    saveGuard() = savedGuard_;
  }
  FaultyFileSystem(const FaultyFileSystem&) = delete;
  FaultyFileSystem& operator=(const FaultyFileSystem&) = delete;

  // Counts are 1-based; 0 means never.
  std::size_t failCreate = 0;
  std::size_t failWrite = 0;
  bool failSync = false;
  bool failClose = false;
  bool failLink = false;
  std::size_t failRename = 0;
  std::size_t killBeforeOperation = 0;

  std::vector<std::string> log;  // "rename a.tmp a.txt": the operation and the names it touched

  int create(const std::string& path) override {
    step("create " + baseName(path));
    if (++creates_ == failCreate) return failWith(ENOSPC, -1);
    int descriptor = real_.create(path);
    if (descriptor >= 0) names_[descriptor] = baseName(path);
    return descriptor;
  }
  bool write(int descriptor, std::string_view data) override {
    step("write " + names_[descriptor]);
    if (++writes_ != failWrite) return real_.write(descriptor, data);
    real_.write(descriptor, data.substr(0, data.size() / 2));
    return failWith(ENOSPC, false);
  }
  bool sync(int descriptor) override {
    step("sync " + names_[descriptor]);
    return failSync ? failWith(EIO, false) : real_.sync(descriptor);
  }
  bool close(int descriptor) override {
    step("close " + names_[descriptor]);
    bool closed = real_.close(descriptor);  // the descriptor is gone even when close reports a failure
    return failClose ? failWith(EIO, false) : closed;
  }
  bool readAll(const std::string& path, std::string& contents) override {
    step("read " + baseName(path));
    return real_.readAll(path, contents);
  }
  bool exists(const std::string& path) override { return real_.exists(path); }
  bool link(const std::string& existing, const std::string& newName) override {
    step("link " + baseName(existing) + " " + baseName(newName));
    return failLink ? failWith(EPERM, false) : real_.link(existing, newName);
  }
  bool rename(const std::string& from, const std::string& to) override {
    step("rename " + baseName(from) + " " + baseName(to));
    if (++renames_ == failRename) return failWith(EIO, false);
    return real_.rename(from, to);
  }
  bool remove(const std::string& path) override {
    step("remove " + baseName(path));
    return real_.remove(path);
  }
  bool syncFolder(const std::string& folder) override {
    step("syncFolder " + baseName(folder));
    return real_.syncFolder(folder);
  }

 private:
  static std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

  template <class Result>
  static Result failWith(int error, Result result) {
    errno = error;
    return result;
  }

  void step(std::string entry) {
    if (++operations_ == killBeforeOperation) ::kill(::getpid(), SIGKILL);
    log.push_back(std::move(entry));
  }

  FileSystem& real_;
  SaveGuard savedGuard_;
  std::map<int, std::string> names_;
  std::size_t operations_ = 0;
  std::size_t creates_ = 0;
  std::size_t writes_ = 0;
  std::size_t renames_ = 0;
};

}  // namespace zembrix::testing
