#include "platform/common/json_value.h"

#include <cctype>
#include <charconv>
#include <cstdlib>

namespace zembrix {
namespace {

class JsonReader {
 public:
  JsonReader(std::string_view text, int maxDepth) : text_(text), maxDepth_(maxDepth) {}

  std::optional<JsonValue> whole() {
    std::optional<JsonValue> value = next(0);
    skipSpace();
    if (!value || at_ != text_.size()) return std::nullopt;
    return value;
  }
  std::size_t offset() const { return at_; }

 private:
  void skipSpace() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }
  bool take(char c) {
    skipSpace();
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  bool word(std::string_view expected) {
    if (text_.substr(at_, expected.size()) != expected) return false;
    at_ += expected.size();
    return true;
  }

  std::optional<JsonValue> next(int depth) {
    if (depth > maxDepth_) return std::nullopt;
    skipSpace();
    if (at_ >= text_.size()) return std::nullopt;
    JsonValue value;
    char c = text_[at_];
    if (c == '{') return object(depth);
    if (c == '[') return array(depth);
    if (c == '"') {
      std::optional<std::string> text = string();
      if (!text) return std::nullopt;
      value.type = JsonValue::Type::string;
      value.text = std::move(*text);
      return value;
    }
    if (word("true") || word("false")) {
      value.type = JsonValue::Type::boolean;
      value.flag = c == 't';
      return value;
    }
    if (word("null")) return value;
    return number();
  }

  std::optional<JsonValue> number() {
    std::size_t start = at_;
    while (at_ < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[at_])) ||
                                  std::string_view("+-.eE").find(text_[at_]) != std::string_view::npos)) {
      ++at_;
    }
    if (start == at_) return std::nullopt;
    JsonValue value;
    value.type = JsonValue::Type::number;
    auto [end, error] = std::from_chars(text_.data() + start, text_.data() + at_, value.number);
    if (error != std::errc() || end != text_.data() + at_) return std::nullopt;
    return value;
  }

  std::optional<std::string> string() {
    ++at_;  // the opening quote
    std::string text;
    while (at_ < text_.size()) {
      char c = text_[at_++];
      if (c == '"') return text;
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c != '\\') {
        text += c;
        continue;
      }
      if (at_ >= text_.size()) return std::nullopt;
      char escaped = text_[at_++];
      switch (escaped) {
        case '"': case '\\': case '/': text += escaped; break;
        case 'b': text += '\b'; break;
        case 'f': text += '\f'; break;
        case 'n': text += '\n'; break;
        case 'r': text += '\r'; break;
        case 't': text += '\t'; break;
        case 'u': if (!codePoint(text)) return std::nullopt; break;
        default: return std::nullopt;
      }
    }
    return std::nullopt;
  }

  // "\uXXXX" as UTF-8; a lone surrogate becomes U+FFFD.
  bool codePoint(std::string& text) {
    if (at_ + 4 > text_.size()) return false;
    unsigned value = 0;
    auto [end, error] = std::from_chars(text_.data() + at_, text_.data() + at_ + 4, value, 16);
    if (error != std::errc() || end != text_.data() + at_ + 4) return false;
    at_ += 4;
    if (value >= 0xD800 && value <= 0xDFFF) value = 0xFFFD;
    if (value < 0x80) {
      text += static_cast<char>(value);
    } else if (value < 0x800) {
      text += static_cast<char>(0xC0 | (value >> 6));
      text += static_cast<char>(0x80 | (value & 0x3F));
    } else {
      text += static_cast<char>(0xE0 | (value >> 12));
      text += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (value & 0x3F));
    }
    return true;
  }

  std::optional<JsonValue> array(int depth) {
    ++at_;
    JsonValue value;
    value.type = JsonValue::Type::array;
    if (take(']')) return value;
    do {
      std::optional<JsonValue> item = next(depth + 1);
      if (!item) return std::nullopt;
      value.items.push_back(std::move(*item));
    } while (take(','));
    if (!take(']')) return std::nullopt;
    return value;
  }

  std::optional<JsonValue> object(int depth) {
    ++at_;
    JsonValue value;
    value.type = JsonValue::Type::object;
    if (take('}')) return value;
    do {
      skipSpace();
      if (at_ >= text_.size() || text_[at_] != '"') return std::nullopt;
      std::optional<std::string> name = string();
      if (!name || !take(':')) return std::nullopt;
      std::optional<JsonValue> member = next(depth + 1);
      if (!member) return std::nullopt;
      value.members.push_back({std::move(*name), std::move(*member)});
    } while (take(','));
    if (!take('}')) return std::nullopt;
    return value;
  }

  std::string_view text_;
  int maxDepth_;
  std::size_t at_ = 0;
};

}  // namespace

const JsonValue* JsonValue::member(std::string_view name) const {
  for (const auto& [key, value] : members) {
    if (key == name) return &value;
  }
  return nullptr;
}

double JsonValue::numberOr(std::string_view name, double missing) const {
  const JsonValue* value = member(name);
  return value && value->type == Type::number ? value->number : missing;
}

std::string JsonValue::textOr(std::string_view name, const std::string& missing) const {
  const JsonValue* value = member(name);
  return value && value->type == Type::string ? value->text : missing;
}

bool JsonValue::flagOr(std::string_view name, bool missing) const {
  const JsonValue* value = member(name);
  if (value && value->type == Type::boolean) return value->flag;
  // Some writers give flags as 0 and 1.
  if (value && value->type == Type::number) return value->number != 0;
  return missing;
}

std::optional<JsonValue> parseJson(std::string_view text, int maxDepth, std::size_t* stoppedAt) {
  JsonReader reader(text, maxDepth);
  std::optional<JsonValue> value = reader.whole();
  if (stoppedAt) *stoppedAt = reader.offset();
  return value;
}

}  // namespace zembrix
