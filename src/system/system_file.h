// Where the system file's text goes on save: the new text reaches the disk
// first, then the old file becomes its ".bak" copy and the new one takes the
// name. Any failure is fatal and leaves the old file; nothing is written once
// a save has failed.
#pragma once

#include <string>

namespace zembrix {

void writeSystemFile(const std::string& fileName, const std::string& text);

}  // namespace zembrix
