#include "iq/sigmf_meta.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

namespace zembrix {
namespace {

// A meta file is a few kilobytes; more than this is not one.
constexpr std::size_t largestMetaBytes = 1 << 20;
constexpr int deepestNesting = 32;

// Just enough JSON for a meta file: objects, arrays, strings, numbers and words.
struct JsonValue {
  enum class Kind { other, string, number, object, array } kind = Kind::other;
  std::string text;
  double number = 0;
  std::map<std::string, JsonValue, std::less<>> members;
  std::vector<JsonValue> items;

  const JsonValue* member(std::string_view name) const {
    auto found = members.find(name);
    return kind == Kind::object && found != members.end() ? &found->second : nullptr;
  }
};

class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  bool readDocument(JsonValue& value) {
    if (!readValue(value, 0)) return false;
    skipSpace();
    return at_ == text_.size();
  }
  std::size_t offset() const { return at_; }

 private:
  void skipSpace() {
    while (at_ < text_.size() && std::strchr(" \t\r\n", text_[at_]) && text_[at_] != '\0') ++at_;
  }
  bool take(char c) {
    skipSpace();
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  bool readString(std::string& out) {
    if (!take('"')) return false;
    while (at_ < text_.size() && text_[at_] != '"') {
      char c = text_[at_++];
      if (c == '\\') {
        if (at_ >= text_.size()) return false;
        char escaped = text_[at_++];
        // The names and values read here are plain; any \u escape is kept as it is.
        c = escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
      }
      out += c;
    }
    return take('"');
  }
  bool readValue(JsonValue& value, int depth) {
    if (depth > deepestNesting) return false;
    skipSpace();
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '"') {
      value.kind = JsonValue::Kind::string;
      return readString(value.text);
    }
    if (c == '{') return readObject(value, depth);
    if (c == '[') return readArray(value, depth);
    if (c == '-' || (c >= '0' && c <= '9')) {
      value.kind = JsonValue::Kind::number;
      auto [end, error] = std::from_chars(text_.data() + at_, text_.data() + text_.size(), value.number);
      if (error != std::errc{}) return false;
      at_ = static_cast<std::size_t>(end - text_.data());
      return true;
    }
    for (std::string_view word : {"true", "false", "null"}) {
      if (text_.substr(at_).starts_with(word)) {
        at_ += word.size();
        return true;
      }
    }
    return false;
  }
  bool readObject(JsonValue& value, int depth) {
    value.kind = JsonValue::Kind::object;
    take('{');
    if (take('}')) return true;
    do {
      std::string name;
      if (!readString(name) || !take(':')) return false;
      JsonValue member;
      if (!readValue(member, depth + 1)) return false;
      value.members.insert_or_assign(std::move(name), std::move(member));
    } while (take(','));
    return take('}');
  }
  bool readArray(JsonValue& value, int depth) {
    value.kind = JsonValue::Kind::array;
    take('[');
    if (take(']')) return true;
    do {
      value.items.emplace_back();
      if (!readValue(value.items.back(), depth + 1)) return false;
    } while (take(','));
    return take(']');
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// SigMF's names of the formats read here; the rest are told apart in the error.
std::optional<IqFormat> formatOfDatatype(std::string_view datatype) {
  if (datatype == "cu8") return IqFormat::cu8;
  if (datatype == "ci16_le") return IqFormat::cs16;
  if (datatype == "cf32_le") return IqFormat::cf32;
  return std::nullopt;
}

SigmfRead failure(const std::string& name, const std::string& reason) { return {std::nullopt, name + ": " + reason}; }

}  // namespace

std::string sigmfMetaPathFor(const std::string& input) {
  for (std::string_view ending : {".sigmf-data", ".sigmf-meta"}) {
    if (input.size() > ending.size() && std::string_view(input).ends_with(ending))
      return input.substr(0, input.size() - ending.size()) + ".sigmf-meta";
  }
  return {};
}

SigmfRead readSigmfMeta(const std::string& metaPath) {
  std::ifstream file(metaPath, std::ios::binary);
  if (!file) return failure(metaPath, std::strerror(errno));
  std::string text(largestMetaBytes + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(file.gcount()));
  if (text.size() > largestMetaBytes) return failure(metaPath, "too large for a SigMF meta file");
  return parseSigmfMeta(text, metaPath);
}

SigmfRead parseSigmfMeta(std::string_view text, const std::string& name) {
  JsonValue document;
  JsonReader reader(text);
  if (!reader.readDocument(document))
    return failure(name, "not JSON (stopped at byte " + std::to_string(reader.offset()) + ")");
  const JsonValue* global = document.member("global");
  if (!global) return failure(name, "no \"global\" object");
  const JsonValue* datatype = global->member("core:datatype");
  if (!datatype || datatype->kind != JsonValue::Kind::string) return failure(name, "no core:datatype");
  SigmfMeta meta;
  std::optional<IqFormat> format = formatOfDatatype(datatype->text);
  if (!format)
    return failure(name, "core:datatype \"" + datatype->text + "\" is not read here (cu8, ci16_le or cf32_le are)");
  meta.format = *format;
  const JsonValue* rate = global->member("core:sample_rate");
  if (!rate || rate->kind != JsonValue::Kind::number || !(rate->number > 0))
    return failure(name, "no core:sample_rate above 0");
  meta.sampleRateHz = rate->number;
  const JsonValue* captures = document.member("captures");
  if (captures && captures->kind == JsonValue::Kind::array && !captures->items.empty()) {
    const JsonValue* frequency = captures->items.front().member("core:frequency");
    if (frequency && frequency->kind == JsonValue::Kind::number) meta.centreHz = frequency->number;
  }
  return {meta, {}};
}

}  // namespace zembrix
