// Writes a system's call history out as CSV: every call, or those of the last
// hours, oldest first, with the titles the history keeps for their IDs.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "history/history_database.h"
#include "history/history_pages.h"

namespace {

using namespace zembrix;

constexpr const char* usageText =
    "usage: zembrix-history --system DIR --site SITE [--since AGE] --csv\n"
    "  --system DIR  the folder of the system's ID files and its SITECalls.sqlite\n"
    "  --site SITE   the site's ID, as its files are named (0005)\n"
    "  --since AGE   only the calls that started within AGE: a number with s, m, h or d\n"
    "                (24h, 90m, 7d); all calls without it\n"
    "  --csv         the calls as CSV on standard output, with a header line\n";

[[noreturn]] void usage(const char* problem) {
  if (problem) std::fprintf(stderr, "zembrix-history: %s\n", problem);
  std::fputs(usageText, stderr);
  std::exit(2);
}

std::optional<std::uint16_t> siteOf(std::string_view text) {
  unsigned value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (text.empty() || text.size() > 4 || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// "24h" -> its milliseconds.
std::optional<std::int64_t> ageOf(std::string_view text) {
  if (text.size() < 2) return std::nullopt;
  std::int64_t unitMs = 0;
  switch (text.back()) {
    case 's': unitMs = 1000; break;
    case 'm': unitMs = 60'000; break;
    case 'h': unitMs = 3'600'000; break;
    case 'd': unitMs = 86'400'000; break;
    default: return std::nullopt;
  }
  text.remove_suffix(1);
  std::int64_t count = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (error != std::errc() || end != text.data() + text.size() || count <= 0 || count > 100'000) return std::nullopt;
  return count * unitMs;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  std::optional<std::uint16_t> site;
  std::optional<std::int64_t> ageMs;
  bool csv = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto value = [&]() -> std::string_view {
      if (i + 1 >= argc) usage("an option lacks its value");
      return argv[++i];
    };
    if (arg == "--system") {
      folder = std::string(value());
    } else if (arg == "--site") {
      if (!(site = siteOf(value()))) usage("--site is the site's ID in hexadecimal, as 0005");
    } else if (arg == "--since") {
      if (!(ageMs = ageOf(value()))) usage("--since is a number with s, m, h or d, as 24h");
    } else if (arg == "--csv") {
      csv = true;
    } else if (arg == "-h" || arg == "--help") {
      usage(nullptr);
    } else {
      usage("unknown option");
    }
  }
  if (folder.empty() || !site) usage("--system and --site are needed");
  if (!csv) usage("--csv is the one format");
  const std::string fileName = historyFileName(folder, *site);
  if (!std::filesystem::exists(fileName)) {
    std::fprintf(stderr, "zembrix-history: %s: no call history there\n", fileName.c_str());
    return 1;
  }
  HistoryOpened opened = HistoryDatabase::open(fileName, true);
  if (!opened.database) {
    std::fprintf(stderr, "zembrix-history: %s\n", opened.result.why.c_str());
    return 1;
  }
  const std::int64_t nowMs = static_cast<std::int64_t>(std::time(nullptr)) * 1000;
  std::fputs(historyCsvHeader().c_str(), stdout);
  HistoryResult read = opened.database->eachCall(ageMs ? nowMs - *ageMs : INT64_MIN, [](const CallRow& call) {
    std::fputs(historyCsvLine(call).c_str(), stdout);
  });
  if (!read.ok()) {
    std::fprintf(stderr, "zembrix-history: %s\n", read.why.c_str());
    return 1;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
