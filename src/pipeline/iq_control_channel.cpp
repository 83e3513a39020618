#include "pipeline/iq_control_channel.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "iq/control_channel_chain.h"
#include "system/freq_list.h"

namespace zembrix {
namespace {

// "1a2bSys.txt": four hexadecimal digits of the system ID, then the suffix.
bool isSystemFileName(const std::string& name) {
  return name.size() == 11 && name.ends_with("Sys.txt") &&
         std::all_of(name.begin(), name.begin() + 4, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// The frequency of a channel line marked 'd' (the control channel), or 0.
double markedControlChannelHz(const std::string& line) {
  std::optional<ChannelLine> channel = parseChannelLine(line);
  if (!channel || channel->flags[1] != 'd') return 0;
  char* end = nullptr;
  const double mhz = std::strtod(channel->frequencyText.c_str(), &end);
  return end != channel->frequencyText.c_str() && mhz > 0 ? mhz * 1e6 : 0;
}

}  // namespace

double controlChannelOfSystemFiles(const std::filesystem::path& folder, const IqSpan& span) {
  std::error_code error;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.is_regular_file(error) && isSystemFileName(entry.path().filename().string())) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);  // the title
    while (std::getline(in, line)) {
      const double hz = markedControlChannelHz(line);
      if (hz > 0 && ControlChannelChain::checkFit(span, hz).empty()) return hz;
    }
  }
  return 0;
}

}  // namespace zembrix
