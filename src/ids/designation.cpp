#include "ids/designation.h"

#include <algorithm>
#include <ctime>
#include <utility>

namespace zembrix {

namespace {

std::function<std::uint32_t()>& recordClock() {
  static std::function<std::uint32_t()> source;
  return source;
}

}  // namespace

void setRecordClock(std::function<std::uint32_t()> source) { recordClock() = std::move(source); }

std::uint32_t recordTime() {
  if (recordClock()) return recordClock()();
  return static_cast<std::uint32_t>(std::time(nullptr));
}

designation::designation() : title{"?"}, lastNoted(recordTime()) {}

void designation::setTitle(std::string_view text) {
  text = text.substr(0, std::min(text.find('\0'), std::size_t{maxTitleLength}));
  std::fill(std::begin(title), std::end(title), '\0');
  std::copy(text.begin(), text.end(), title);
}

void designation::fillFromFile(std::uint32_t fileId, std::uint8_t fileColour, std::uint8_t filePriority,
                               std::string_view fileTitle, std::uint32_t fileLastNoted,
                               std::uint32_t fileHits) {
  id = fileId;
  colour = fileColour;
  priority = filePriority;
  setTitle(fileTitle);
  lastNoted = fileLastNoted;
  hits = fileHits;
}

std::string_view designation::titleText() const {
  return std::string_view(title, std::find(std::begin(title), std::end(title), '\0') - std::begin(title));
}

bool isIdTitle(std::string_view title) { return title.size() >= 7 && title[0] == '[' && title[6] == ']'; }

bool isPlaceholderTitle(std::string_view title) { return title == "?" || isIdTitle(title); }

}  // namespace zembrix
