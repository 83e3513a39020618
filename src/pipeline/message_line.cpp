#include "pipeline/message_line.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/common/formatted.h"

namespace zembrix {
namespace {

constexpr int mostQuickDecimals = 9;
constexpr std::uint64_t powersOfTen[] = {1,      10,      100,      1000,      10000,
                                         100000, 1000000, 10000000, 100000000, 1000000000};
// Below this, value x 10^decimals fits 64 bits however many decimals the quick way takes.
constexpr double quickBelow = 4294967296.0;

// The value x 10^decimals rounded to a whole number as printf rounds it: to
// the nearest, a tie to the even one. Exact, from the bits of the double: a
// 53-bit mantissa times 5^decimals fits 128 bits, and the power of two is a shift.
std::uint64_t scaledAndRounded(double magnitude, int decimals) {
  const auto bits = std::bit_cast<std::uint64_t>(magnitude);
  const int biased = static_cast<int>(bits >> 52);
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  int exponent = -1074;  // a subnormal's
  if (biased != 0) {
    mantissa |= std::uint64_t{1} << 52;
    exponent = biased - 1075;
  }
  // 10^decimals = 5^decimals x 2^decimals.
  const unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * (powersOfTen[decimals] >> decimals);
  const int shift = -(exponent + decimals);
  if (shift <= 0) return static_cast<std::uint64_t>(scaled << -shift);
  if (shift >= 127) return 0;  // below half a unit of the last decimal
  const unsigned __int128 whole = scaled >> shift;
  const unsigned __int128 rest = scaled - (whole << shift);
  const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
  const bool up = rest > half || (rest == half && (whole & 1) != 0);
  return static_cast<std::uint64_t>(whole) + (up ? 1 : 0);
}

// Finite values below quickBelow, to at most mostQuickDecimals; returns the end of what it wrote.
char* writeQuickFixed(char* out, double value, int decimals) {
  const std::uint64_t scaled = scaledAndRounded(std::fabs(value), decimals);
  if (std::signbit(value)) *out++ = '-';
  out = std::to_chars(out, out + 20, scaled / powersOfTen[decimals]).ptr;
  if (decimals == 0) return out;
  *out++ = '.';
  std::uint64_t fraction = scaled % powersOfTen[decimals];
  for (int at = decimals - 1; at >= 0; --at, fraction /= 10) out[at] = static_cast<char>('0' + fraction % 10);
  return out + decimals;
}

char* writeText(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

char* writeHex8(char* out, std::uint32_t value) {
  constexpr char hexDigits[] = "0123456789ABCDEF";
  out[0] = '0';
  out[1] = 'x';
  for (int at = 9; at >= 2; --at, value >>= 4) out[at] = hexDigits[value & 15];
  return out + 10;
}

char* writeUnsigned(char* out, unsigned value) { return std::to_chars(out, out + 10, value).ptr; }

}  // namespace

void appendFixed(std::string& text, double value, int decimals) {
  if (decimals >= 0 && decimals <= mostQuickDecimals && std::fabs(value) < quickBelow) {
    char digits[32];
    text.append(digits, writeQuickFixed(digits, value, decimals));
    return;
  }
  // Room for the largest double (309 digits before the point) to a few dozen decimals; more go the slow way.
  char digits[384];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
  if (error == std::errc())
    text.append(digits, end);
  else
    text += formatted("%.*f", decimals, value);
}

void appendMessageLine(std::string& text, const TimedMessage& timed) {
  const ControlMessage& m = timed.message;
  char line[160];
  char* out = writeText(line, "{\"t\": ");
  if (std::fabs(timed.seconds) < quickBelow) {
    out = writeQuickFixed(out, timed.seconds, 6);
  } else {
    text.append(line, out);
    appendFixed(text, timed.seconds, 6);
    out = line;
  }
  out = writeHex8(writeText(out, ", \"raw\": \""), m.raw);
  out = writeHex8(writeText(out, "\", \"word\": \""), m.word);
  out = writeUnsigned(writeText(out, "\", \"channel\": "), m.channel);
  out = writeUnsigned(writeText(out, ", \"group\": "), m.group);
  out = writeText(out, m.hasErrors ? ", \"errors\": true}\n" : ", \"errors\": false}\n");
  text.append(line, out);
}

}  // namespace zembrix
