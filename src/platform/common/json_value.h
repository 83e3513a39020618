// Reading JSON text the program did not write itself (a recording's metadata
// file, a SigMF meta file), within bounds on nesting, so a damaged or hostile file is refused
// instead of taking the stack.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zembrix {

struct JsonMember;

struct JsonValue {
  enum class Type { null, boolean, number, string, array, object };
  Type type = Type::null;
  bool flag = false;
  double number = 0;
  std::string text;
  std::vector<JsonValue> items;                            // an array's
  std::vector<JsonMember> members;                         // an object's, in their order

  // The member of that name, or null when none (or not an object).
  const JsonValue* member(std::string_view name) const;
  double numberOr(std::string_view name, double missing) const;
  std::string textOr(std::string_view name, const std::string& missing) const;
  bool flagOr(std::string_view name, bool missing) const;
};

struct JsonMember {
  std::string name;
  JsonValue value;
};

// The whole text as one value; none when it is not JSON or nests deeper than
// maxDepth, with the byte it stopped at in stoppedAt where one is given.
std::optional<JsonValue> parseJson(std::string_view text, int maxDepth = 16, std::size_t* stoppedAt = nullptr);

}  // namespace zembrix
