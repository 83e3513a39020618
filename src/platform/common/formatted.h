// printf-style formatting into a std::string, for the fixed formats of the
// screen, the logs and the files.
#pragma once

#include <cstdio>
#include <string>

namespace zembrix {

template <class... Args>
std::string formatted(const char* format, Args... args) {
  int length = std::snprintf(nullptr, 0, format, args...);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, args...);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

}  // namespace zembrix
