/*
 * Reads text line by line into frames: each line is cut at '#', split at blanks, and its one or
 * two fields become words. The first bad line ends the reading with an error that gives the file
 * name and line number, and the frames gathered so far are dropped. Opening a path is a thin layer
 * over the stream parser.
 */
#include "synth/word_file.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

namespace zembrix {

namespace {

constexpr std::uint32_t largestWord = 0x0FFFFFFF;

// from_chars does not accept a 0x prefix and stops quietly at the first character that is no
// digit, so the prefix is removed and the end compared. A bare "0x" leaves nothing and fails;
// 10000000 parses but is above the 28-bit limit.
std::optional<std::uint32_t> parseWord(std::string_view text) {
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  std::uint32_t value = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (text.empty() || failure != std::errc() || end != text.data() + text.size() || value > largestWord) {
    return std::nullopt;
  }
  return value;
}

std::vector<std::string> fieldsOf(const std::string& line) {
  std::istringstream fields(line.substr(0, line.find('#')));
  std::vector<std::string> result;
  for (std::string field; fields >> field;) result.push_back(field);
  return result;
}

}  // namespace

WordFile parseWordFile(std::istream& in, std::string_view fileName, std::size_t mostFrames) {
  WordFile file;
  int lineNumber = 0;
  auto fail = [&](const std::string& problem) {
    file.frames.clear();
    file.error = std::string(fileName) + ":" + std::to_string(lineNumber) + ": " + problem;
    return file;
  };
  for (std::string line; std::getline(in, line);) {
    ++lineNumber;
    const std::vector<std::string> fields = fieldsOf(line);
    if (fields.empty()) continue;
    if (fields.size() > 2) return fail("a frame holds one or two words, not " + std::to_string(fields.size()));
    // Exactly mostFrames frames are accepted; blank and comment lines after the last one do no
    // harm.
    if (file.frames.size() == mostFrames) return fail("more than " + std::to_string(mostFrames) + " frames");
    std::uint32_t words[2] = {};
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const auto word = parseWord(fields[i]);
      if (!word) return fail("\"" + fields[i] + "\" is not a hexadecimal word of at most 28 bits");
      words[i] = *word;
    }
    file.frames.push_back({words[0], fields.size() == 2 ? words[1] : words[0]});
  }
  // The loop ends alike at the end of the input and on a read error; only bad() tells them apart.
  if (in.bad()) {
    file.frames.clear();
    file.error = std::string(fileName) + ": cannot read: " + std::strerror(errno);
  } else if (file.frames.empty()) {
    file.error = std::string(fileName) + ": no message words";
  }
  return file;
}

WordFile readWordFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return {{}, path + ": cannot open: " + std::strerror(errno)};
  return parseWordFile(in, path);
}

}  // namespace zembrix
