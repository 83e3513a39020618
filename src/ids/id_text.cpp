#include "ids/id_text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>

#include "ids/afs.h"
#include "ids/fleet_map.h"
#include "platform/common/formatted.h"

namespace zembrix {

namespace {

constexpr std::size_t idTitleBracketLength = 7;

// The text of a group or patch ID in the AFS form, decimal when it does not fit.
std::string groupIdText(std::uint16_t id) {
  std::string afs = afsText(id);
  return afs.empty() ? formatted("%5hu", id) : afs;
}

std::string bracketOf(std::uint16_t id, IdFormat format) {
  return format == IdFormat::hex ? formatted("[#%.04hX]", id) : formatted("[%.05hu]", id);
}

bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The number inside the brackets, read the way the format that wrote it reads;
// none when it is missing or too large for an ID.
std::optional<std::uint16_t> bracketNumber(const designation& record, const char* scanFormat) {
  std::string title(record.titleText());
  unsigned int number = 0;
  if (std::sscanf(title.c_str(), scanFormat, &number) != 1 || number > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(number);
}

void overwriteBracket(designation& record, std::uint16_t number, IdFormat format) {
  std::string bracket = bracketOf(number, format);
  std::copy_n(bracket.begin(), idTitleBracketLength, record.title);
}

}  // namespace

namespace {
IdFormatSource idFormatSource = nullptr;
}

void setIdFormatSource(IdFormatSource source) { idFormatSource = source; }

IdFormat currentIdFormat() { return idFormatSource ? idFormatSource() : IdFormat::hex; }

std::string idText(const designation& record, IdFormat format) {
  if (const FleetMap* map = fleetMapOf(record.bankCode); map && record.id <= 0xFFFF) {
    const auto id = static_cast<std::uint16_t>(record.id);
    return formatted("%.1hd %02hd-%02hd %04hX", static_cast<short>(map->bank.of(id)),
                     static_cast<short>(map->fleet.of(id)), static_cast<short>(map->subfleet.of(id)), id);
  }
  std::string id = shownId(record.id, record.kind, format);
  return record.kind == 'P' ? "Patch=" + id : id;
}

std::string idText(const designation& record) { return idText(record, currentIdFormat()); }

// A 20-bit radio of an extended-addressing site takes five hexadecimal digits,
// or up to seven decimal ones.
std::string shownId(std::uint32_t id, char kind, IdFormat format) {
  if (format == IdFormat::hex) return formatted("#%.4X", id);
  const bool asAfs = format == IdFormat::afs && kind != 'I' && id <= 0xFFFF;
  return asAfs ? groupIdText(static_cast<std::uint16_t>(id)) : formatted("%5u", id);
}

std::string shownId(std::uint32_t id, char kind) { return shownId(id, kind, currentIdFormat()); }

void autoTitle(designation& radio, const designation& group) {
  if (!isPlaceholderTitle(radio.titleText()) || isPlaceholderTitle(group.titleText())) return;
  radio.setTitle(bracketOf(group.id, currentIdFormat()) + std::string(group.titleText()));
}

void fixcoding(designation& record, IdFormat format) {
  if (!isIdTitle(record.titleText())) return;
  std::optional<std::uint16_t> number;
  if (format == IdFormat::hex && isDigit(record.title[1])) {
    number = bracketNumber(record, "[%5u");
  } else if (format != IdFormat::hex && record.title[1] == '#') {
    number = bracketNumber(record, "[#%4X");
  }
  if (number) overwriteBracket(record, *number, format);
}

void fixcoding(designation& record) { fixcoding(record, currentIdFormat()); }

std::string lastNotedText(std::uint32_t time) {
  std::time_t seconds = time;
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return ",\n";
  return formatted("%02d/%02d/%04d,%02d:%02d\n", local.tm_mon + 1, local.tm_mday, local.tm_year + 1900,
                   local.tm_hour, local.tm_min);
}

}  // namespace zembrix
