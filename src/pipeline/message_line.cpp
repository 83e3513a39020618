#include "pipeline/message_line.h"

#include <charconv>
#include <cstdint>

#include "platform/common/formatted.h"

namespace zembrix {
namespace {

void appendHex8(std::string& text, std::uint32_t value) {
  constexpr char hexDigits[] = "0123456789ABCDEF";
  char digits[10] = {'0', 'x'};
  for (int at = 9; at >= 2; --at, value >>= 4) digits[at] = hexDigits[value & 15];
  text.append(digits, sizeof digits);
}

void appendUnsigned(std::string& text, unsigned value) {
  char digits[10];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  text.append(digits, end);
}

}  // namespace

void appendFixed(std::string& text, double value, int decimals) {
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
  text += "{\"t\": ";
  appendFixed(text, timed.seconds, 6);
  text += ", \"raw\": \"";
  appendHex8(text, m.raw);
  text += "\", \"word\": \"";
  appendHex8(text, m.word);
  text += "\", \"channel\": ";
  appendUnsigned(text, m.channel);
  text += ", \"group\": ";
  appendUnsigned(text, m.group);
  text += m.hasErrors ? ", \"errors\": true}\n" : ", \"errors\": false}\n";
}

}  // namespace zembrix
