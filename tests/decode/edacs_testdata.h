// Reading the public EDACS words in the shared test data folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace zembrix::testing {

inline std::filesystem::path edacsTestdata(const std::string& relative) {
  return std::filesystem::path(ZEMBRIX_TESTDATA_DIR) / "edacs" / relative;
}

#define ZEMBRIX_SKIP_WITHOUT(path) \
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "test data not found: " << (path)

// One line of a frame list: the two voted 40-bit messages of one frame, as
// sent (data bits first, then check bits).
struct FrameLine {
  std::uint64_t first;
  std::uint64_t second;
};

// Lines "bitIndex polarity WORD WORD", each word possibly followed by marks.
inline std::vector<FrameLine> readFrameList(const std::filesystem::path& path) {
  std::vector<FrameLine> frames;
  std::ifstream in(path);
  std::string line;
  const std::regex pattern(R"(^\d+ [01] ([0-9A-F]{10})\S* ([0-9A-F]{10})\S*$)");
  while (std::getline(in, line)) {
    std::smatch match;
    if (!std::regex_match(line, match, pattern)) continue;
    frames.push_back({std::stoull(match[1].str(), nullptr, 16), std::stoull(match[2].str(), nullptr, 16)});
  }
  return frames;
}

// Every "FR_n=[WORD]" with n among `copies`, in order of appearance. FR_1..3
// are the three copies of a frame's first message, FR_4..6 of its second;
// FR_2 and FR_5 are the inverted copies as they were on air.
inline std::vector<std::uint64_t> readCopies(const std::filesystem::path& path, const std::string& copies) {
  std::vector<std::uint64_t> words;
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const std::string content = text.str();
  const std::regex pattern("FR_([" + copies + R"(])=\[([0-9A-F]{10})\])");
  for (auto it = std::sregex_iterator(content.begin(), content.end(), pattern); it != std::sregex_iterator(); ++it) {
    words.push_back(std::stoull((*it)[2].str(), nullptr, 16));
  }
  return words;
}

inline std::uint32_t dataBitsOf(std::uint64_t message) { return static_cast<std::uint32_t>(message >> 12); }
inline std::uint16_t checkBitsOf(std::uint64_t message) { return static_cast<std::uint16_t>(message & 0xFFF); }

}  // namespace zembrix::testing
