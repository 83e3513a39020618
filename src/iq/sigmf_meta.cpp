#include "iq/sigmf_meta.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/common/json_value.h"

namespace zembrix {
namespace {

// A meta file is a few kilobytes; more than this is not one.
constexpr std::size_t largestMetaBytes = 1 << 20;
constexpr int deepestNesting = 32;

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
  std::size_t stoppedAt = 0;
  std::optional<JsonValue> document = parseJson(text, deepestNesting, &stoppedAt);
  if (!document) return failure(name, "not JSON (stopped at byte " + std::to_string(stoppedAt) + ")");
  const JsonValue* global = document->member("global");
  if (!global) return failure(name, "no \"global\" object");
  const JsonValue* datatype = global->member("core:datatype");
  if (!datatype || datatype->type != JsonValue::Type::string) return failure(name, "no core:datatype");
  SigmfMeta meta;
  std::optional<IqFormat> format = formatOfDatatype(datatype->text);
  if (!format)
    return failure(name, "core:datatype \"" + datatype->text + "\" is not read here (cu8, ci16_le or cf32_le are)");
  meta.format = *format;
  const JsonValue* rate = global->member("core:sample_rate");
  if (!rate || rate->type != JsonValue::Type::number || !(rate->number > 0))
    return failure(name, "no core:sample_rate above 0");
  meta.sampleRateHz = rate->number;
  const JsonValue* captures = document->member("captures");
  if (captures && captures->type == JsonValue::Type::array && !captures->items.empty()) {
    const JsonValue* frequency = captures->items.front().member("core:frequency");
    if (frequency && frequency->type == JsonValue::Type::number) meta.centreHz = frequency->number;
  }
  return {meta, {}};
}

}  // namespace zembrix
