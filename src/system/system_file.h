// Where the system file's text goes on save: the old file becomes its ".bak"
// copy, then the text is written whole. Any failure to write it is fatal.
#pragma once

#include <string>

namespace zembrix {

void writeSystemFile(const std::string& fileName, const std::string& text);

}  // namespace zembrix
