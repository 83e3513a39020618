// Rewriting a file so that a failure or a crash at any moment leaves the
// complete old or the complete new contents under its name, and in its ".bak"
// the file as this run first found it.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace zembrix {

// While a save is under way, or once one has failed, the program is on its way
// out through fatal: a save from the exit path then must not run, or it would
// replace the backup that the failed save left as the good copy. Every writer
// asks savingAllowed() before it starts.
struct SaveGuard {
  int savesUnderWay = 0;
  bool saveFailed = false;
  // The files whose backup this run has made: only a file's first rewrite in
  // a run makes it, so the backup keeps the file as the run found it (the
  // operator's own), however often the run saves it again.
  std::set<std::string> filesBackedUp;
  bool savingAllowed() const { return savesUnderWay == 0 && !saveFailed; }
};
SaveGuard& saveGuard();

// The new text goes to "<name>.tmp" in the same folder and reaches the disk
// first; only then does the old file become the backup (at the file's first
// rewrite in the run) and the new one take the name. A writer dropped without
// commit aborts.
class SafeFileWriter {
 public:
  explicit SafeFileWriter(const std::string& fileName);
  ~SafeFileWriter();
  SafeFileWriter(const SafeFileWriter&) = delete;
  SafeFileWriter& operator=(const SafeFileWriter&) = delete;

  // False when the new file could not be made, and once the save has ended.
  bool isOpen() const { return descriptor_ >= 0; }
  // Buffered; false once anything failed to reach the new file.
  bool write(std::string_view text);
  // The rest of the text written and on the disk, the backup made when it is
  // due, the new file in place. False when a step failed: the file then is as it was, and
  // so is its backup unless only the last step, the rename, failed (the backup
  // then already holds the file as it is).
  bool commit();
  // Drops the new file; the file and its backup stay as they were.
  void abort();
  // The system's error number of the first step that failed; 0 while none has.
  int error() const { return error_; }

 private:
  bool writeBuffer();
  bool finishNewFile();
  bool backUpOncePerRun();
  void end(bool saved);
  void noteFailure();

  std::string fileName_;
  std::string newName_;
  std::string buffer_;
  int descriptor_ = -1;
  bool failed_ = false;
  int error_ = 0;
  bool ended_ = false;
};

}  // namespace zembrix
