// The event format as docs/events.md documents it: each kind's row of the events
// table with its field names, and each example line's field names. A field
// name is a backticked word of the fields column outside parentheses; the
// backticked words inside them are values.
#pragma once

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "events/tracker_event.h"

namespace zembrix::testing {

struct ReadmeEvents {
  bool found = false;                                    // the README and its events section
  std::map<std::string, std::set<std::string>> fields;  // by kind, from the table
  std::map<std::string, std::vector<std::set<std::string>>> examples;  // by kind
};

// Each line's fields start with the three every line has.
inline const std::set<std::string> commonEventFields{"time", "event", "system"};

inline std::set<std::string> documentedFieldNames(const std::string& column) {
  std::set<std::string> names;
  int depth = 0;
  bool inName = false;
  std::string name;
  for (char c : column) {
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c != '`') {
      if (inName) name += c;
      continue;
    }
    if (inName && depth == 0) names.insert(name);
    inName = !inName;
    name.clear();
  }
  return names;
}

inline std::set<std::string> exampleFieldNames(const std::string& line) {
  static const std::regex key(R"re([{,]"([a-z_]+)":)re");
  std::set<std::string> names;
  for (std::sregex_iterator it(line.begin(), line.end(), key), end; it != end; ++it) names.insert((*it)[1]);
  return names;
}

inline ReadmeEvents readReadmeEvents(const std::string& path) {
  ReadmeEvents readme;
  std::ifstream file(path);
  static const std::regex row(R"re(^\| `([a-z_]+)` \| (.*) \| [^|]* \|$)re");
  static const std::regex example(R"re(^    \{.*"event":"([a-z_]+)".*\}$)re");
  bool inSection = false;
  for (std::string line; std::getline(file, line);) {
    if (line.rfind("## ", 0) == 0) inSection = line == "## Events";
    if (!inSection) continue;
    readme.found = true;
    std::smatch match;
    if (std::regex_match(line, match, row)) readme.fields[match[1]] = documentedFieldNames(match[2]);
    if (std::regex_match(line, match, example)) readme.examples[match[1]].push_back(exampleFieldNames(line));
  }
  return readme;
}

// The events reference of this source tree, read once.
inline const ReadmeEvents& projectReadmeEvents() {
  static const ReadmeEvents readme = readReadmeEvents(ZEMBRIX_EVENTS_DOC_PATH);
  return readme;
}

// "kind.field" for each field of the events that the README's table does not name.
inline std::set<std::string> undocumentedFields(const std::vector<TrackerEvent>& events) {
  const ReadmeEvents& readme = projectReadmeEvents();
  std::set<std::string> missing;
  for (const TrackerEvent& event : events) {
    std::string kind = eventKindName(event.kind);
    auto row = readme.fields.find(kind);
    for (const EventField& field : event.fields) {
      if (row == readme.fields.end() || !row->second.count(field.name)) missing.insert(kind + "." + field.name);
    }
  }
  return missing;
}

}  // namespace zembrix::testing
