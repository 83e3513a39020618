// The file operations a safe rewrite of a file is built from, replaceable so
// that tests can make any one of them fail.
#pragma once

#include <string>
#include <string_view>

namespace zembrix {

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // A file opened for writing, emptied if it exists; -1 when it cannot be made.
  virtual int create(const std::string& path) = 0;
  // All of `data`, or false.
  virtual bool write(int descriptor, std::string_view data) = 0;
  // The file's data on the disk, or false.
  virtual bool sync(int descriptor) = 0;
  virtual bool close(int descriptor) = 0;
  virtual bool readAll(const std::string& path, std::string& contents) = 0;
  virtual bool exists(const std::string& path) = 0;
  // A second name for the same file.
  virtual bool link(const std::string& existing, const std::string& newName) = 0;
  // Replaces any file of the new name in one step.
  virtual bool rename(const std::string& from, const std::string& to) = 0;
  // True also when there was no such file.
  virtual bool remove(const std::string& path) = 0;
  // The folder's names on the disk, or false.
  virtual bool syncFolder(const std::string& folder) = 0;
};

FileSystem& fileSystem();
// nullptr puts the process's own file system back.
void setFileSystem(FileSystem* replacement);

}  // namespace zembrix
