#pragma once

#include <string>
#include <string_view>

namespace zembrix {

// "<name up to its last .>.bak"; empty for a name without "." (no backup name
// would differ from its own).
std::string backupNameOf(const std::string& fileName);

// Before a file is replaced: its backup becomes a complete copy of it, in one
// step, and the file stays where it is. With no file to back up (or no backup
// name) nothing changes, as the old backup may be the only good copy left.
// False when the backup could not be made; the old backup then stays.
bool makeBackup(const std::string& fileName);

// The message of a save that failed, then on a line of its own (the screen's
// line end, as fatal writes it) the file's
// name (unless the message has it) and the system's error text.
std::string saveFailureText(std::string_view message, const std::string& fileName, int error);

// A file the program reads whole. With no such name, found is false and error
// empty; a name that is there but cannot be read as a file (a folder, a FIFO,
// a file without read permission) gives the reason in error.
struct FileContents {
  bool found = false;
  std::string text;
  std::string error;
};
FileContents readWholeFile(const std::string& fileName);

// The recording a call's metadata file (".json") describes: the file of the
// same name with one of the recorder's audio extensions; empty when none is there.
std::string audioFileBeside(const std::string& metadataPath);

// Where the program was started from, as a whole path (its directories count
// for the bit rate): argv[0] against the working directory, or, for a bare
// name, the first directory of PATH that holds it. Links are not followed, so
// a link's own name still counts.
std::string fullProgramPath(const std::string& argv0);

}  // namespace zembrix
