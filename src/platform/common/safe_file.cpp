#include "platform/common/safe_file.h"

#include <cerrno>

#include "platform/common/file_system.h"
#include "platform/common/files.h"

namespace zembrix {
namespace {

// Large enough that an ID file goes out in a few writes.
constexpr std::size_t bufferBytes = 64 * 1024;

std::string folderOf(const std::string& fileName) {
  std::string::size_type slash = fileName.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : fileName.substr(0, slash);
}

}  // namespace

SaveGuard& saveGuard() {
  static SaveGuard guard;
  return guard;
}

SafeFileWriter::SafeFileWriter(const std::string& fileName) : fileName_(fileName), newName_(fileName + ".tmp") {
  ++saveGuard().savesUnderWay;
  descriptor_ = fileSystem().create(newName_);
  failed_ = descriptor_ < 0;
  if (failed_) noteFailure();
}

void SafeFileWriter::noteFailure() {
  if (error_ == 0) error_ = errno != 0 ? errno : EIO;
}

SafeFileWriter::~SafeFileWriter() { abort(); }

bool SafeFileWriter::write(std::string_view text) {
  if (failed_) return false;
  buffer_.append(text);
  if (buffer_.size() >= bufferBytes && !writeBuffer()) {
    failed_ = true;
    noteFailure();
  }
  return !failed_;
}

bool SafeFileWriter::writeBuffer() {
  bool written = fileSystem().write(descriptor_, buffer_);
  buffer_.clear();
  return written;
}

bool SafeFileWriter::finishNewFile() {
  FileSystem& files = fileSystem();
  bool finished = writeBuffer() && files.sync(descriptor_);
  finished = files.close(descriptor_) && finished;
  descriptor_ = -1;
  return finished;
}

bool SafeFileWriter::commit() {
  if (ended_) return false;
  if (failed_ || !finishNewFile() || !backUpOncePerRun() || !fileSystem().rename(newName_, fileName_)) {
    noteFailure();
    abort();
    return false;
  }
  // So that the new name survives a power cut too; the file is in place
  // whatever this answers.
  fileSystem().syncFolder(folderOf(fileName_));
  end(true);
  return true;
}

bool SafeFileWriter::backUpOncePerRun() {
  std::set<std::string>& backedUp = saveGuard().filesBackedUp;
  if (backedUp.count(fileName_) != 0) return true;
  if (!makeBackup(fileName_)) return false;
  backedUp.insert(fileName_);
  return true;
}

void SafeFileWriter::abort() {
  if (ended_) return;
  FileSystem& files = fileSystem();
  if (descriptor_ >= 0) files.close(descriptor_);
  descriptor_ = -1;
  files.remove(newName_);
  end(false);
}

void SafeFileWriter::end(bool saved) {
  ended_ = true;
  --saveGuard().savesUnderWay;
  if (!saved) saveGuard().saveFailed = true;
}

}  // namespace zembrix
