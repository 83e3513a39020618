#pragma once

#include <string>

namespace zembrix {

// Before a file is rewritten: the old file becomes "<name up to its last .>.bak"
// and the name is free for the writer. A name without "." is left alone, and
// so is the old backup when there is no file to back up.
void makeBackup(const std::string& fileName);

}  // namespace zembrix
