#pragma once

#include <string>

namespace zembrix {

// Before a file is rewritten: the old file becomes "<name up to its last .>.bak"
// and the name is free for the writer. A name without "." is left alone, and
// so is the old backup when there is no file to back up.
void makeBackup(const std::string& fileName);

// Where the program was started from, as a whole path (its directories count
// for the bit rate): argv[0] against the working directory, or, for a bare
// name, the first directory of PATH that holds it. Links are not followed, so
// a link's own name still counts.
std::string fullProgramPath(const std::string& argv0);

}  // namespace zembrix
