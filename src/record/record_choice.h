// Which calls are recorded: an ID whose record flag is set always is; else
// a deny pattern keeps it out and an allow pattern lets it in. Patterns are
// comma-separated, with * for any run of characters and ? for one, matched
// against the decimal ID ("10*"), or its hexadecimal form after "#" ("#0A??");
// "G:", "I:" or "P:" before a pattern limits it to groups, radios (the called
// radio of an individual call) or patches.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zembrix {

// 'G' a group, 'I' a radio, 'P' a patch.
using TargetKind = char;

bool matchesWildcard(std::string_view pattern, std::string_view text);

class RecordChoice {
 public:
  // An empty allow list allows nothing but the flagged IDs.
  RecordChoice(std::string_view allow = "*", std::string_view deny = "");

  bool records(TargetKind kind, std::uint32_t id, bool flagged) const;

 private:
  struct Pattern {
    TargetKind kind = 0;  // 0: any kind
    std::string text;
  };
  static std::vector<Pattern> parse(std::string_view list);
  static bool anyMatches(const std::vector<Pattern>& patterns, TargetKind kind, std::uint32_t id);

  std::vector<Pattern> allow_;
  std::vector<Pattern> deny_;
};

}  // namespace zembrix
