// The recordings the web view plays: a path from a request is taken apart
// and checked before anything of it reaches the file system, and only a
// recording or its metadata file under the recording folder is ever read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zembrix {

struct RecordingFile {
  int status = 200;          // 400 a malformed path, 403 outside the folder, 404 none
  std::string path;          // the file's real path, when found
  std::string contentType;
  std::uint64_t size = 0;
};

// requestPath: what follows "/recordings/" in the request, still %-escaped.
RecordingFile findRecordingFile(const std::string& folder, std::string_view requestPath);

// "bytes=0-", "bytes=100-199", "bytes=-500" against a file of `size` bytes:
// the first and last byte; none for anything else (several ranges included).
struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};
std::optional<ByteRange> parseByteRange(std::string_view header, std::uint64_t size);

// At most maxBytes of the file from `first`; none when it cannot be read.
std::optional<std::string> readFilePart(const std::string& path, std::uint64_t first, std::uint64_t maxBytes);

}  // namespace zembrix
