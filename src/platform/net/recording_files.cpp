#include "platform/net/recording_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <memory>

#include "platform/net/http_request.h"

namespace zembrix {
namespace {

constexpr std::size_t maxPathBytes = 256;
constexpr int maxFolders = 8;

struct Served {
  const char* extension;
  const char* contentType;
};
constexpr std::array<Served, 7> servedKinds{{
    {".opus", "audio/ogg"},
    {".ogg", "audio/ogg"},
    {".wav", "audio/wav"},
    {".flac", "audio/flac"},
    {".m4a", "audio/mp4"},
    {".mp3", "audio/mpeg"},
    {".json", "application/json"},
}};

// Folders and names as the recorder makes them: letters, digits, "-", "_"
// and "."; no empty part, none that starts with "." (so no "." or "..").
bool wellFormed(std::string_view path) {
  if (path.empty() || path.size() > maxPathBytes) return false;
  int folders = 0;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    std::string_view part = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part.empty() || part.front() == '.') return false;
    for (char c : part) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') return false;
    }
    if (end == std::string_view::npos) break;
    if (++folders > maxFolders) return false;
    start = end + 1;
  }
  return true;
}

const Served* servedKindOf(std::string_view path) {
  for (const Served& kind : servedKinds) {
    if (path.ends_with(kind.extension)) return &kind;
  }
  return nullptr;
}

std::string realPathOf(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

}  // namespace

RecordingFile findRecordingFile(const std::string& folder, std::string_view requestPath) {
  RecordingFile found;
  std::optional<std::string> path = requestPath.size() <= 3 * maxPathBytes ? percentDecoded(requestPath) : std::nullopt;
  const Served* kind = path && wellFormed(*path) ? servedKindOf(*path) : nullptr;
  if (!kind) {
    found.status = 400;
    return found;
  }
  const std::string root = realPathOf(folder);
  const std::string real = root.empty() ? std::string() : realPathOf(root + "/" + *path);
  if (real.empty()) {
    found.status = 404;
    return found;
  }
  // A link inside the folder may lead anywhere: where it ends counts.
  struct stat status {};
  if (!real.starts_with(root + "/") || ::stat(real.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    found.status = 403;
    return found;
  }
  found.path = real;
  found.contentType = kind->contentType;
  found.size = static_cast<std::uint64_t>(status.st_size);
  return found;
}

std::optional<ByteRange> parseByteRange(std::string_view header, std::uint64_t size) {
  constexpr std::string_view unit = "bytes=";
  if (!header.starts_with(unit) || size == 0) return std::nullopt;
  header.remove_prefix(unit.size());
  std::size_t dash = header.find('-');
  if (dash == std::string_view::npos || header.find(',') != std::string_view::npos) return std::nullopt;
  auto number = [](std::string_view text, std::uint64_t& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
  };
  std::string_view from = header.substr(0, dash);
  std::string_view to = header.substr(dash + 1);
  ByteRange range{0, size - 1};
  if (from.empty()) {
    std::uint64_t suffix = 0;
    if (!number(to, suffix) || suffix == 0) return std::nullopt;
    range.first = suffix >= size ? 0 : size - suffix;
    return range;
  }
  if (!number(from, range.first) || range.first >= size) return std::nullopt;
  if (!to.empty()) {
    std::uint64_t last = 0;
    if (!number(to, last) || last < range.first) return std::nullopt;
    range.last = std::min(last, size - 1);
  }
  return range;
}

std::optional<std::string> readFilePart(const std::string& path, std::uint64_t first, std::uint64_t maxBytes) {
  int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (descriptor < 0) return std::nullopt;
  std::string bytes(maxBytes, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    ssize_t read = ::pread(descriptor, bytes.data() + got, bytes.size() - got, static_cast<off_t>(first + got));
    if (read < 0) {
      ::close(descriptor);
      return std::nullopt;
    }
    if (read == 0) break;
    got += static_cast<std::size_t>(read);
  }
  ::close(descriptor);
  bytes.resize(got);
  return bytes;
}

}  // namespace zembrix
