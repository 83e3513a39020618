#include "ids/id_file.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <vector>

namespace zembrix {

namespace {

constexpr std::uint8_t colourBits = 63;
constexpr std::uint8_t highestPriority = 99;
// Kept as it is: an ID never to be followed, such as an encrypted talkgroup.
constexpr std::uint16_t neverFollowedPriority = 100;

bool startsWith(const std::string& line, std::string_view prefix) { return line.starts_with(prefix); }

// Numbers too large for a field keep its low bits, as a 16-bit conversion does.
std::uint16_t low16(unsigned long value) { return static_cast<std::uint16_t>(value); }

// A 32-bit conversion stops at its largest value.
std::uint32_t saturated32(unsigned long value) {
  return static_cast<std::uint32_t>(std::min<unsigned long>(value, std::numeric_limits<std::uint32_t>::max()));
}

// One line and whether a line feed ended it. A carriage return before the line
// feed is dropped, as a text-mode read does.
bool readLine(std::istream& in, std::string& line, bool& hadNewline) {
  if (!std::getline(in, line)) return false;
  hadNewline = !in.eof();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// The twelfth column, after the title and the seven columns that follow it:
// "R" marks a record whose calls are recorded.
bool recordFlagOf(const std::string& line) {
  std::size_t quote = line.find('"');
  std::size_t closing = quote == std::string::npos ? quote : line.find('"', quote + 1);
  if (closing == std::string::npos) return false;
  std::size_t at = closing;
  for (int column = 0; column < 8 && at != std::string::npos; ++column) at = line.find(',', at + 1);
  if (at == std::string::npos) return false;
  std::string_view flag = std::string_view(line).substr(at + 1);
  return flag.substr(0, flag.find(',')) == "R";
}

}  // namespace

IdFileReader::IdFileReader(std::istream& in, std::string_view readerName, BadLineStyle style, int idBits)
    : in_(in), readerName_(readerName), style_(style), idMask_((std::uint32_t{1} << idBits) - 1) {}

std::optional<IdFileEntry> IdFileReader::nextEntry() {
  std::string line;
  bool hadNewline = false;
  while (readLine(in_, line, hadNewline)) {
    if (startsWith(line, "ID_hex")) continue;
    if (startsWith(line, ";VER=2")) version_ = 2;
    if (startsWith(line, ";VER=3")) version_ = 3;
    if (startsWith(line, ";") || startsWith(line, "#")) continue;
    if (line.find(',') == std::string::npos) continue;
    std::optional<IdFileEntry> entry = parse(line);
    if (!entry) rejectLine(hadNewline ? line + "\n" : line);
    return entry;
  }
  return std::nullopt;
}

std::optional<IdFileEntry> IdFileReader::parse(const std::string& line) const {
  // The title can be no longer than the line, so its buffer can never overflow.
  std::vector<char> title(line.size() + 1, '\0');
  char format[64];
  std::snprintf(format, sizeof format, "%%lx,%%lu,%%lu,\"%%%zu[^\"]\",%%lx,%%lx%s", line.size(),
                version_ == 3 ? ",%lx" : "");
  unsigned long id = 0, colour = 0, priority = 0, lastNoted = 0, hits = 0, usage = 0;
  int converted = std::sscanf(line.c_str(), format, &id, &colour, &priority, title.data(), &lastNoted, &hits, &usage);
  if (converted < 4) return std::nullopt;

  IdFileEntry entry;
  entry.id = static_cast<std::uint32_t>(id) & idMask_;
  entry.colour = static_cast<std::uint8_t>(low16(colour) & colourBits);
  std::uint16_t filePriority = low16(priority);
  entry.priority = static_cast<std::uint8_t>(
      filePriority == neverFollowedPriority ? filePriority : std::min<std::uint16_t>(filePriority, highestPriority));
  entry.title.assign(title.data(), std::min<std::size_t>(std::char_traits<char>::length(title.data()),
                                                         designation::maxTitleLength));
  entry.lastNoted = saturated32(lastNoted);
  entry.hits = saturated32(hits);
  entry.usage = low16(usage);
  entry.recorded = version_ == 3 && recordFlagOf(line);
  return entry;
}

void IdFileReader::rejectLine(const std::string& lineAsRead) const {
  std::string message = "bad " + readerName_ + " designation entry";
  message += style_ == BadLineStyle::patch ? "\n" + lineAsRead : ".\n" + lineAsRead + "\n";
  fatal(message);
}

std::string recordLine(const designation& record, IdFormat format, int idDigits) {
  std::string title(record.titleText());
  std::string id = idText(record, format);
  std::string when = record.lastNoted != 0 ? lastNotedText(record.lastNoted) : ",\n";
  auto print = [&](char* buffer, std::size_t size) {
    return std::snprintf(buffer, size, "%0*x,%hu,%hu,\"%s\",%lx,%lx,%hx,%u,%s,%s", idDigits, record.id,
                         static_cast<unsigned short>(record.colour), static_cast<unsigned short>(record.priority),
                         title.c_str(), static_cast<unsigned long>(record.lastNoted),
                         static_cast<unsigned long>(record.hits), record.usage, record.id, id.c_str(), when.c_str());
  };
  std::string line(static_cast<std::size_t>(print(nullptr, 0)), '\0');
  print(line.data(), line.size() + 1);
  if (record.recorded) line.insert(line.size() - 1, ",R");
  return line;
}

}  // namespace zembrix
