#include "record/record_choice.h"

#include <cctype>
#include <cstdio>

namespace zembrix {
namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

bool sameLetter(char a, char b) {
  return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
}

}  // namespace

bool matchesWildcard(std::string_view pattern, std::string_view text) {
  // Backtracks only to the last star, so a pattern costs at most text x pattern steps.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || sameLetter(pattern[p], text[t]))) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

RecordChoice::RecordChoice(std::string_view allow, std::string_view deny) : allow_(parse(allow)), deny_(parse(deny)) {}

std::vector<RecordChoice::Pattern> RecordChoice::parse(std::string_view list) {
  std::vector<Pattern> patterns;
  while (!list.empty()) {
    std::size_t comma = list.find(',');
    std::string_view item = trimmed(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    if (item.empty()) continue;
    Pattern pattern;
    if (item.size() > 2 && item[1] == ':') {
      pattern.kind = static_cast<char>(std::toupper(static_cast<unsigned char>(item[0])));
      item.remove_prefix(2);
    }
    pattern.text = std::string(item);
    patterns.push_back(std::move(pattern));
  }
  return patterns;
}

bool RecordChoice::anyMatches(const std::vector<Pattern>& patterns, TargetKind kind, std::uint32_t id) {
  char decimal[16];
  char hex[16];
  std::snprintf(decimal, sizeof decimal, "%u", static_cast<unsigned>(id));
  std::snprintf(hex, sizeof hex, "#%04X", static_cast<unsigned>(id));
  for (const Pattern& pattern : patterns) {
    if (pattern.kind != 0 && pattern.kind != kind) continue;
    std::string_view text = pattern.text.starts_with('#') ? hex : decimal;
    if (matchesWildcard(pattern.text, text)) return true;
  }
  return false;
}

bool RecordChoice::records(TargetKind kind, std::uint32_t id, bool flagged) const {
  if (flagged) return true;
  if (anyMatches(deny_, kind, id)) return false;
  return anyMatches(allow_, kind, id);
}

}  // namespace zembrix
