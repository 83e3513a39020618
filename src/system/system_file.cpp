#include "system/system_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/fatal.h"
#include "platform/files.h"

namespace zembrix {
namespace {

constexpr const char* writeFailure = "could not open sys.txt file for write";

[[noreturn]] void failWriting(const std::string& fileName, int error) {
  fatal(writeFailure, fileName + ": " + std::strerror(error));
}

}  // namespace

void writeSystemFile(const std::string& fileName, const std::string& text) {
  makeBackup(fileName);
  std::FILE* file = std::fopen(fileName.c_str(), "w");
  if (file == nullptr) failWriting(fileName, errno);
  if (std::fputs(text.c_str(), file) < 0) {
    int error = errno;
    std::fclose(file);
    failWriting(fileName, error);
  }
  if (std::fclose(file) != 0) failWriting(fileName, errno);
}

}  // namespace zembrix
