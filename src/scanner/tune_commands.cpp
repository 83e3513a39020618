#include "scanner/tune_commands.h"

#include <cstdio>

namespace zembrix {
namespace {

constexpr std::int64_t hertzPerMegahertz = 1'000'000;
constexpr int megahertzFractionDigits = 6;
constexpr std::int64_t tenDigits = 10'000'000'000;
constexpr std::int64_t eightDigits = 100'000'000;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::string formatted(const char* format, std::int64_t value) {
  char text[32];
  int length = std::snprintf(text, sizeof text, format, static_cast<long long>(value));
  return std::string(text, static_cast<std::size_t>(length));
}

// Two decimal digits in one byte, the first in the upper four bits.
char bcdPair(int high, int low) { return static_cast<char>(high << 4 | low); }

}  // namespace

std::optional<ChannelFrequency> tunableFrequency(std::string_view frequencyText) {
  if (frequencyText.find('.') == std::string_view::npos) return std::nullopt;
  std::string_view text = trimmed(frequencyText);
  std::int64_t megahertz = 0;
  std::int64_t fraction = 0;
  int wholeDigits = 0;
  int fractionDigits = 0;
  std::size_t at = 0;
  for (; at < text.size() && isDigit(text[at]); ++at, ++wholeDigits) megahertz = megahertz * 10 + (text[at] - '0');
  if (at < text.size() && text[at] == '.') {
    for (++at; at < text.size() && isDigit(text[at]); ++at, ++fractionDigits)
      if (fractionDigits < megahertzFractionDigits) fraction = fraction * 10 + (text[at] - '0');
  }
  if (at != text.size() || wholeDigits + fractionDigits == 0) return std::nullopt;
  for (int d = fractionDigits; d < megahertzFractionDigits; ++d) fraction *= 10;
  return ChannelFrequency{megahertz * hertzPerMegahertz + fraction, text};
}

namespace tuneCommand {

std::string civ(std::uint8_t address, std::uint8_t opcode, std::int64_t hertz) {
  if (hertz < 0 || hertz >= tenDigits) return "";
  std::string frame = {'\xFE', '\xFE', static_cast<char>(address), '\xE0', static_cast<char>(opcode)};
  for (int pair = 0; pair < 5; ++pair, hertz /= 100) frame += bcdPair(hertz / 10 % 10, hertz % 10);
  frame += '\xFD';
  return frame;
}

std::string frg9600(std::int64_t hertz) {
  std::int64_t tensOfHertz = hertz / 10;
  if (hertz < 0 || tensOfHertz >= eightDigits) return "";
  std::string command(5, '\x0A');
  for (int index = 4; index >= 1; --index, tensOfHertz /= 100)
    command[index] = bcdPair(tensOfHertz / 10 % 10, tensOfHertz % 10);
  return command;
}

std::string pcr1000(std::int64_t hertz) {
  return hertz >= 0 && hertz < tenDigits ? formatted("K0%010lld050200\n", hertz) : "";
}

std::string aor(std::int64_t hertz) { return hertz >= 0 && hertz < tenDigits ? formatted("RF%010lld\r", hertz) : ""; }

std::string ar3000(std::string_view text, std::string_view ending) { return std::string(text) + std::string(ending); }

std::string kenwood(std::int64_t hertz) {
  return hertz >= 0 && hertz < 10 * tenDigits ? formatted("FA%011lld;", hertz) : "";
}

std::string uniden(std::int64_t hertz) {
  std::int64_t hundredsOfHertz = hertz / 100;
  return hertz >= 0 && hundredsOfHertz < eightDigits ? formatted("RF%08lld\r", hundredsOfHertz) : "";
}

std::string rigctl(std::int64_t hertz) { return formatted("F %lld\n", hertz); }

}  // namespace tuneCommand
}  // namespace zembrix
