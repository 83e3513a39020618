#include "ids/list_import.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <ctime>

#include "ids/csv.h"
#include "platform/common/formatted.h"

namespace zembrix {

namespace {

constexpr std::uint8_t neverFollowed = 100;
constexpr std::uint8_t worstPriority = 99;
constexpr std::uint8_t defaultColour = 7;
constexpr std::uint8_t colourBits = 63;
constexpr std::uint16_t digitalUsage = 0x0C;
constexpr const char* lastHeardFormat = "%Y-%m-%d %H:%M:%S";

enum Column { id, hex, title, description, mode, tag, category, priority, colour, hits, lastHeard, columnCount };

using Columns = std::array<int, columnCount>;  // field index, -1 when absent

struct ColumnName {
  std::string_view name;
  Column column;
};

// Header names, compared in lower case without blanks at the ends; a name
// followed by " (" or "(" (a remark in the header) counts as the name.
constexpr ColumnName columnNames[] = {
    {"decimal", id},          {"dec", id},
    {"id", id},               {"tgid", id},
    {"talkgroup", id},        {"radio", id},
    {"radio id", id},         {"unit", id},
    {"unit id", id},          {"uid", id},
    {"rid", id},              {"hex", hex},
    {"alpha tag", title},     {"alphatag", title},
    {"name of group", title}, {"name", title},
    {"alias", title},         {"title", title},
    {"description", description}, {"group description", description},
    {"mode", mode},           {"tag", tag},
    {"category", category},   {"priority", priority},
    {"colour", colour},       {"color", colour},
    {"hits", hits},           {"last heard", lastHeard},
};

constexpr std::string_view radioIdNames[] = {"radio", "radio id", "unit", "unit id", "uid", "rid"};

std::string lowerTrimmed(std::string_view text) {
  std::size_t first = text.find_first_not_of(" \t");
  std::size_t last = text.find_last_not_of(" \t");
  if (first == std::string_view::npos) return {};
  std::string lower(text.substr(first, last - first + 1));
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

std::string trimmed(std::string_view text) {
  std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

std::string withoutRemark(std::string name) {
  std::size_t remark = name.find('(');
  if (remark != std::string::npos) name = lowerTrimmed(name.substr(0, remark));
  return name;
}

// A remark in a header may hold commas without quotes ("Mode(A- Allow, B -
// Block)"): its pieces are put together again.
std::vector<std::string> headerNames(const std::vector<std::string>& fields) {
  std::vector<std::string> names;
  int open = 0;
  for (const std::string& field : fields) {
    if (open > 0) {
      names.back() += "," + field;
    } else {
      names.push_back(field);
    }
    open += static_cast<int>(std::count(field.begin(), field.end(), '(') - std::count(field.begin(), field.end(), ')'));
    open = std::max(open, 0);
  }
  return names;
}

std::optional<Column> columnOf(const std::string& header) {
  std::string name = withoutRemark(lowerTrimmed(header));
  for (const ColumnName& known : columnNames) {
    if (known.name == name) return known.column;
  }
  return std::nullopt;
}

bool isNumber(std::string_view text) {
  std::string value = trimmed(text);
  return !value.empty() && std::all_of(value.begin(), value.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

struct Layout {
  Columns columns;
  bool header = false;
  std::optional<ListKind> kind;
};

// Without a header: the other decoders' lists (ID, mode, name, tag), or ID and
// name alone.
Layout layoutWithoutHeader(const CsvRow& first) {
  Layout layout;
  layout.columns.fill(-1);
  layout.columns[id] = 0;
  if (first.fields.size() == 2) {
    layout.columns[title] = 1;
  } else {
    layout.columns[mode] = 1;
    layout.columns[title] = 2;
    layout.columns[tag] = 3;
  }
  return layout;
}

Layout layoutOf(const CsvRow& first) {
  if (!first.fields.empty() && isNumber(first.fields[0])) return layoutWithoutHeader(first);
  Layout layout;
  layout.header = true;
  layout.columns.fill(-1);
  std::vector<std::string> names = headerNames(first.fields);
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::optional<Column> column = columnOf(names[i]);
    if (!column || layout.columns[*column] >= 0) continue;
    layout.columns[*column] = static_cast<int>(i);
    std::string name = withoutRemark(lowerTrimmed(names[i]));
    if (name == "alias" || std::find(std::begin(radioIdNames), std::end(radioIdNames), name) != std::end(radioIdNames))
      layout.kind = ListKind::radios;
  }
  return layout;
}

std::string fieldOf(const CsvRow& row, const Columns& columns, Column column) {
  int at = columns[column];
  if (at < 0 || static_cast<std::size_t>(at) >= row.fields.size()) return {};
  return trimmed(row.fields[static_cast<std::size_t>(at)]);
}

template <class Number>
std::optional<Number> numberIn(std::string_view text, int base = 10) {
  Number value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool isWordCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

bool hasWord(const std::string& text, const std::string& word) {
  if (word.empty()) return false;
  std::string lower = lowerTrimmed(text);
  std::string wanted = lowerTrimmed(word);
  for (std::size_t at = lower.find(wanted); at != std::string::npos; at = lower.find(wanted, at + 1)) {
    bool startsWord = at == 0 || !isWordCharacter(lower[at - 1]);
    std::size_t end = at + wanted.size();
    bool endsWord = end == lower.size() || !isWordCharacter(lower[end]);
    if (startsWord && endsWord) return true;
  }
  return false;
}

std::optional<std::uint8_t> colourFor(const std::vector<ColourRule>& rules, const std::string& category,
                                      const std::string& tag) {
  for (const std::string* text : {&category, &tag}) {
    for (const ColourRule& rule : rules) {
      if (hasWord(*text, rule.word)) return rule.colour;
    }
  }
  return std::nullopt;
}

// Upper-case E: the whole talkgroup encrypted (a trailing lower-case e is only
// in part); B: blocked in the other decoders' lists.
bool neverToFollow(const std::string& mode) { return mode.find('E') != std::string::npos || mode == "B"; }

// Ends within 25 bytes on a whole UTF-8 character.
std::string cutTitle(const std::string& text, bool& cut) {
  std::size_t length = text.size();
  cut = length > static_cast<std::size_t>(designation::maxTitleLength);
  if (!cut) return text;
  length = designation::maxTitleLength;
  while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  return text.substr(0, length);
}

// A quote would end the title in the ID file; control characters have no place on the screen.
std::string titleText(std::string text) {
  for (char& c : text) {
    if (c == '"') c = '\'';
    if (static_cast<unsigned char>(c) < ' ') c = ' ';
  }
  return text;
}

struct Entry {
  std::uint16_t id = 0;
  std::string title;
  bool cut = false;
  std::optional<std::uint8_t> priority;
  std::optional<std::uint8_t> colour;
  std::uint32_t hits = 0;
  std::uint32_t lastHeard = 0;
};

std::optional<std::uint8_t> priorityOf(const std::string& text, std::string& why) {
  if (text.empty()) return std::nullopt;
  std::optional<int> value = numberIn<int>(text);
  if (!value) {
    why = "priority \"" + text + "\" is not a number";
    return std::nullopt;
  }
  if (*value < 0) return neverFollowed;
  return static_cast<std::uint8_t>(std::min<int>(*value, worstPriority));
}

std::uint32_t timeOf(const std::string& text) {
  std::tm local{};
  const char* end = strptime(text.c_str(), lastHeardFormat, &local);
  if (!end || *end != '\0') return 0;
  local.tm_isdst = -1;
  std::time_t seconds = std::mktime(&local);
  return seconds > 0 ? static_cast<std::uint32_t>(seconds) : 0;
}

std::optional<Entry> entryOf(const CsvRow& row, const Columns& columns, const ImportOptions& options,
                             std::string& why) {
  Entry entry;
  std::string decimal = fieldOf(row, columns, id);
  std::string hexadecimal = fieldOf(row, columns, hex);
  std::optional<unsigned> number = !decimal.empty() ? numberIn<unsigned>(decimal)
                                   : !hexadecimal.empty() ? numberIn<unsigned>(hexadecimal, 16)
                                                         : std::nullopt;
  if (!number || *number > 0xFFFF) {
    why = decimal.empty() && hexadecimal.empty() ? "no ID" : "ID \"" + (decimal.empty() ? hexadecimal : decimal) + "\" is not one of 0 to 65535";
    return std::nullopt;
  }
  entry.id = static_cast<std::uint16_t>(*number);
  std::string title = fieldOf(row, columns, ::zembrix::title);
  if (title.empty()) title = fieldOf(row, columns, description);
  if (title.empty()) {
    why = "no title";
    return std::nullopt;
  }
  entry.title = cutTitle(titleText(title), entry.cut);
  entry.priority = priorityOf(fieldOf(row, columns, priority), why);
  if (!why.empty()) return std::nullopt;
  if (neverToFollow(fieldOf(row, columns, mode))) entry.priority = neverFollowed;
  if (std::optional<unsigned> given = numberIn<unsigned>(fieldOf(row, columns, colour))) {
    entry.colour = static_cast<std::uint8_t>(*given & colourBits);
  } else {
    entry.colour = colourFor(options.colourRules, fieldOf(row, columns, category), fieldOf(row, columns, tag));
  }
  entry.hits = numberIn<std::uint32_t>(fieldOf(row, columns, hits)).value_or(0);
  entry.lastHeard = timeOf(fieldOf(row, columns, lastHeard));
  return entry;
}

void addNew(DesigList& list, const Entry& entry) {
  designation& record = *list.findOrCreate(entry.id, 0);
  record.setTitle(entry.title);
  record.priority = entry.priority.value_or(0);
  record.colour = entry.colour.value_or(defaultColour);
  record.hits = entry.hits;
  record.lastNoted = entry.lastHeard;
}

// What the record has of its own stays unless told otherwise: a placeholder
// title, no priority (0) and the default colour are the record's own too.
bool mergeInto(designation& record, const Entry& entry, bool overwrite) {
  bool changed = false;
  if ((overwrite || isPlaceholderTitle(record.titleText())) && record.titleText() != entry.title) {
    record.setTitle(entry.title);
    changed = true;
  }
  if (entry.priority && (overwrite || record.priority == 0) && record.priority != *entry.priority) {
    record.priority = *entry.priority;
    changed = true;
  }
  if (entry.colour && (overwrite || record.colour == defaultColour) && record.colour != *entry.colour) {
    record.colour = *entry.colour;
    changed = true;
  }
  return changed;
}

std::string lastHeardText(std::uint32_t time) {
  if (time == 0) return {};
  std::time_t seconds = time;
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return {};
  char text[32];
  std::strftime(text, sizeof text, lastHeardFormat, &local);
  return text;
}

std::string priorityText(std::uint8_t priority) {
  if (priority == 0) return {};
  return priority >= neverFollowed ? "-1" : std::to_string(priority);
}

std::string modeText(const designation& record) {
  std::string mode = record.usage & digitalUsage ? "D" : "A";
  return record.priority >= neverFollowed ? mode + "E" : mode;
}

}  // namespace

const std::vector<ColourRule>& defaultColourRules() {
  static const std::vector<ColourRule> rules{
      {"Fire", 12},        {"EMS", 13},      {"Hospital", 13},      {"Law", 9},         {"Police", 9},
      {"Sheriff", 9},      {"Corrections", 1}, {"Interop", 14},     {"Emergency", 14},  {"Public Works", 6},
      {"Utilities", 6},    {"Transportation", 3}, {"Schools", 11},  {"Security", 11},   {"Data", 8},
  };
  return rules;
}

ColourTable readColourTable(std::string_view text) {
  ColourTable table;
  int line = 0;
  while (!text.empty()) {
    ++line;
    std::size_t end = text.find('\n');
    std::string row(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!row.empty() && row.back() == '\r') row.pop_back();
    std::string content = trimmed(row);
    if (content.empty() || content[0] == '#') continue;
    std::size_t equals = content.rfind('=');
    std::optional<unsigned> colour =
        equals == std::string::npos ? std::nullopt : numberIn<unsigned>(trimmed(content.substr(equals + 1)));
    std::string word = equals == std::string::npos ? "" : trimmed(content.substr(0, equals));
    if (!colour || *colour > colourBits || word.empty()) {
      table.problems.push_back("line " + std::to_string(line) + ": \"" + row + "\" is not word=colour (0 to 63)");
      continue;
    }
    table.rules.push_back({word, static_cast<std::uint8_t>(*colour)});
  }
  return table;
}

std::string colourTableText(const std::vector<ColourRule>& rules) {
  std::string text =
      "# Colours of imported IDs: a word of the list's category or tag (whole word,\n"
      "# any case) and the colour (0-15, +16 blink, +32 tone); the first match wins.\n";
  for (const ColourRule& rule : rules) text += rule.word + "=" + std::to_string(rule.colour) + "\n";
  return text;
}

ListKind listKindOf(std::string_view csvText) {
  CsvText csv = readCsv(csvText);
  if (csv.rows.empty()) return ListKind::groups;
  return layoutOf(csv.rows.front()).kind.value_or(ListKind::groups);
}

ImportReport importList(std::string_view csvText, DesigList& list, const ImportOptions& options) {
  CsvText csv = readCsv(csvText);
  ImportReport report;
  for (const CsvProblem& problem : csv.problems) report.problems.push_back("line " + std::to_string(problem.line) + ": " + problem.why);
  report.skipped = static_cast<int>(csv.problems.size());
  if (csv.rows.empty()) return report;
  Layout layout = layoutOf(csv.rows.front());
  report.kind = options.kind.value_or(layout.kind.value_or(ListKind::groups));
  for (std::size_t i = layout.header ? 1 : 0; i < csv.rows.size(); ++i) {
    const CsvRow& row = csv.rows[i];
    std::string why;
    std::optional<Entry> entry = entryOf(row, layout.columns, options, why);
    if (!entry) {
      report.problems.push_back("line " + std::to_string(row.line) + ": " + why);
      ++report.skipped;
      continue;
    }
    report.cut += entry->cut ? 1 : 0;
    if (designation* record = list.findOrCreate(entry->id, 1)) {
      (mergeInto(*record, *entry, options.overwrite) ? report.updated : report.unchanged)++;
    } else {
      addNew(list, *entry);
      ++report.added;
    }
  }
  std::sort(report.problems.begin(), report.problems.end(), [](const std::string& a, const std::string& b) {
    return std::stoi(a.substr(5)) < std::stoi(b.substr(5));
  });
  return report;
}

std::string exportList(const DesigList& list, ListKind kind) {
  const bool groups = kind == ListKind::groups;
  std::string text = groups ? csvLine({"Decimal", "Hex", "Alpha Tag", "Mode", "Description", "Tag", "Category",
                                       "Priority", "Colour", "Hits", "Last Heard"})
                            : csvLine({"Decimal", "Hex", "Alias", "Priority", "Colour", "Hits", "Last Heard"});
  list.forEach([&](designation* record) {
    std::string title(record->titleText());
    std::vector<std::string> fields{std::to_string(record->id), formatted("%03x", record->id), title};
    if (groups) fields.insert(fields.end(), {modeText(*record), title, "", ""});
    fields.insert(fields.end(), {priorityText(record->priority), std::to_string(record->colour),
                                 std::to_string(record->hits), lastHeardText(record->lastNoted)});
    text += csvLine(fields);
  });
  return text;
}

}  // namespace zembrix
