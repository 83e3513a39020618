// Talkgroup and radio lists from other programs, merged into a system's ID
// lists, and the lists written back in the same form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ids/desig_list.h"

namespace zembrix {

enum class ListKind { groups, radios };

// A word of a list's category or service tag that picks a colour, matched as a
// whole word in any case; the first rule that matches wins.
struct ColourRule {
  std::string word;
  std::uint8_t colour = 7;
};

const std::vector<ColourRule>& defaultColourRules();

struct ColourTable {
  std::vector<ColourRule> rules;
  std::vector<std::string> problems;  // "line N: ..."
};
// Lines "word=colour", colour 0..63; "#" starts a comment.
ColourTable readColourTable(std::string_view text);
std::string colourTableText(const std::vector<ColourRule>& rules);

struct ImportOptions {
  bool overwrite = false;                // titles, priorities and colours the lists have are replaced
  std::optional<ListKind> kind;          // none: told by the header
  std::vector<ColourRule> colourRules;
};

struct ImportReport {
  ListKind kind = ListKind::groups;
  int added = 0;
  int updated = 0;
  int unchanged = 0;
  int cut = 0;  // titles longer than a record holds
  int skipped = 0;
  std::vector<std::string> problems;  // "line N: ...", one for each row skipped
  bool changed() const { return added + updated > 0; }
};

// Which list a file fills, from its header; groups when it does not tell.
ListKind listKindOf(std::string_view csvText);

// Merges the rows into the list; the list's file is not written.
ImportReport importList(std::string_view csvText, DesigList& list, const ImportOptions& options);

// The header and one row per record in ID order, in the form importList reads
// back without a change.
std::string exportList(const DesigList& list, ListKind kind);

}  // namespace zembrix
