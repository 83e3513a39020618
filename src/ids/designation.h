// One radio, talk group or patch the system knows.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace zembrix {

// New records are stamped with this time; the main loop points it at its `now`.
// Without a source it is the wall clock.
void setRecordClock(std::function<std::uint32_t()> source);
std::uint32_t recordTime();

struct designation {
  static constexpr int titleSize = 26;  // 25 characters and the NUL
  static constexpr int maxTitleLength = titleSize - 1;

  designation();

  // Keeps the first 25 characters (up to a NUL).
  void setTitle(std::string_view text);
  std::string_view titleText() const;
  void fillFromFile(std::uint32_t fileId, std::uint8_t fileColour, std::uint8_t filePriority,
                    std::string_view fileTitle, std::uint32_t fileLastNoted, std::uint32_t fileHits);

  char title[titleSize];
  std::uint32_t lastNoted;
  std::uint32_t hits = 0;
  std::uint32_t id = 0;  // 16 bits, 20 for a radio of an extended-addressing site
  std::uint16_t usage = 0;
  std::uint8_t priority = 0;
  std::uint8_t colour = 7;
  char bankCode = '?';
  char kind = 'I';
  bool recorded = false;  // its calls are recorded whatever the allow and deny lists say
};

// "[" first and "]" seventh: a bracketed ID label such as [#002A] or [00042].
bool isIdTitle(std::string_view title);
// Not named by the user: exactly "?" or an ID title.
bool isPlaceholderTitle(std::string_view title);

}  // namespace zembrix
