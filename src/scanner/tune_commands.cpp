/*
 * Converts a frequency text to whole hertz and writes it in the form each receiver model expects.
 * tunableFrequency does the reading in integers, so no rounding creeps in; a tuneForm function
 * then checks that the value fits its digit field and returns an empty command when it does not.
 * The binary forms are built as counted bytes because they can hold zeros, which would end a text
 * command early.
 */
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

// The longest result here is rigctl's, at most 23 characters, so 32 bytes are enough. snprintf
// returns the length it wanted, so a longer format needs a larger buffer or the copy would read
// past it.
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
    // Digits after the sixth are still counted and stepped over, but not added.
    for (++at; at < text.size() && isDigit(text[at]); ++at, ++fractionDigits)
      if (fractionDigits < megahertzFractionDigits) fraction = fraction * 10 + (text[at] - '0');
  }
  // Leftover characters refuse the text, as in "-5.0" or "1.2.3", and so does a lone "."; ".5" and
  // "5." pass.
  if (at != text.size() || wholeDigits + fractionDigits == 0) return std::nullopt;
  // Scales the fraction to hertz: "851.0125" leaves 125 from four digits, two more steps make
  // 12500, and the sum is 851012500.
  for (int d = fractionDigits; d < megahertzFractionDigits; ++d) fraction *= 10;
  // The text is a view into the caller's characters, which must outlive the result.
  return ChannelFrequency{megahertz * hertzPerMegahertz + fraction, text};
}

std::string civFrame(std::uint8_t address, std::string_view commandAndData) {
  std::string frame = {'\xFE', '\xFE', static_cast<char>(address), '\xE0'};
  frame += commandAndData;
  frame += '\xFD';
  return frame;
}

namespace tuneForm {
namespace {

constexpr char civSetFrequencyCommand = 0x05;
constexpr char civFrequencyDataCommand = 0x00;

TuneCommand text(const std::string& bytes) { return TuneCommand(TuneCommand::Form::text, bytes); }
TuneCommand counted(const std::string& bytes) { return TuneCommand(TuneCommand::Form::counted, bytes); }

TuneCommand civ(char command, std::int64_t hertz, std::uint8_t address) {
  if (hertz < 0 || hertz >= tenDigits) return {};
  std::string commandAndData(1, command);
  // Takes two digits at a time from the low end: 851012500 becomes 00 25 01 51 08. Five pairs hold
  // ten digits, hence the limit above.
  for (int pair = 0; pair < 5; ++pair, hertz /= 100) commandAndData += bcdPair(hertz / 10 % 10, hertz % 10);
  return counted(civFrame(address, commandAndData));
}

}  // namespace

TuneCommand civSetFrequency(const ChannelFrequency& frequency, std::uint8_t civAddress) {
  return civ(civSetFrequencyCommand, frequency.hertz, civAddress);
}

TuneCommand civFrequencyData(const ChannelFrequency& frequency, std::uint8_t civAddress) {
  return civ(civFrequencyDataCommand, frequency.hertz, civAddress);
}

TuneCommand frg9600(const ChannelFrequency& frequency, std::uint8_t) {
  std::int64_t tensOfHertz = frequency.hertz / 10;
  if (frequency.hertz < 0 || tensOfHertz >= eightDigits) return {};
  std::string command(5, '\x0A');
  // Fills from the last byte back, so the highest digits come first: 851012500 Hz is 85101250
  // tens, sent as 0A 85 10 12 50.
  for (int index = 4; index >= 1; --index, tensOfHertz /= 100)
    command[index] = bcdPair(tensOfHertz / 10 % 10, tensOfHertz % 10);
  return counted(command);
}

TuneCommand pcr1000(const ChannelFrequency& frequency, std::uint8_t) {
  std::int64_t hertz = frequency.hertz;
  return hertz >= 0 && hertz < tenDigits ? text(formatted("K0%010lld050200\n", hertz)) : TuneCommand();
}

TuneCommand aor(const ChannelFrequency& frequency, std::uint8_t) {
  std::int64_t hertz = frequency.hertz;
  return hertz >= 0 && hertz < tenDigits ? text(formatted("RF%010lld\r", hertz)) : TuneCommand();
}

// Sends the digits as written, with no range check on the hertz; a text over 49 characters exceeds
// the capacity with its "N" and gives no command.
TuneCommand ar3000(const ChannelFrequency& frequency, std::uint8_t) {
  return text(std::string(frequency.text) + "N");
}

TuneCommand ar3000a(const ChannelFrequency& frequency, std::uint8_t) {
  return text(std::string(frequency.text) + "N\r");
}

TuneCommand kenwood(const ChannelFrequency& frequency, std::uint8_t) {
  std::int64_t hertz = frequency.hertz;
  // Eleven digits here, one more than the other hertz forms: 851012500 gives "FA00851012500;".
  return hertz >= 0 && hertz < 10 * tenDigits ? text(formatted("FA%011lld;", hertz)) : TuneCommand();
}

TuneCommand uniden(const ChannelFrequency& frequency, std::uint8_t) {
  // Whatever lies below 100 Hz is dropped: 851012500 gives "RF08510125\r".
  std::int64_t hundredsOfHertz = frequency.hertz / 100;
  bool fits = frequency.hertz >= 0 && hundredsOfHertz < eightDigits;
  return fits ? text(formatted("RF%08lld\r", hundredsOfHertz)) : TuneCommand();
}

TuneCommand rigctl(const ChannelFrequency& frequency, std::uint8_t) {
  return text(formatted("F %lld\n", frequency.hertz));
}

}  // namespace tuneForm
}  // namespace zembrix
