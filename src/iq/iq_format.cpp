#include "iq/iq_format.h"

#include <bit>
#include <cstring>
#include <string>

namespace zembrix {
namespace {

// An unsigned byte's middle is 127.5, between two codes, so no value maps to 0.
void convertUnsignedBytes(const std::uint8_t* bytes, std::size_t count, float* out) {
  constexpr float unit = 1.0f / 127.5f;
  for (std::size_t i = 0; i < 2 * count; ++i) out[i] = (static_cast<float>(bytes[i]) - 127.5f) * unit;
}

void convertSignedWords(const std::uint8_t* bytes, std::size_t count, float* out) {
  constexpr float unit = 1.0f / 32768.0f;
  for (std::size_t i = 0; i < 2 * count; ++i) {
    auto word = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    out[i] = static_cast<float>(word) * unit;
  }
}

void convertFloats(const std::uint8_t* bytes, std::size_t count, float* out) {
  static_assert(std::endian::native == std::endian::little, "cf32 is read as the machine's own floats");
  std::memcpy(out, bytes, count * 2 * sizeof(float));
}

}  // namespace

std::optional<IqFormat> parseIqFormat(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower == "cu8") return IqFormat::cu8;
  if (lower == "cs16") return IqFormat::cs16;
  if (lower == "cf32") return IqFormat::cf32;
  return std::nullopt;
}

const char* iqFormatName(IqFormat format) {
  switch (format) {
    case IqFormat::cu8: return "cu8";
    case IqFormat::cs16: return "cs16";
    case IqFormat::cf32: return "cf32";
  }
  return "?";
}

std::size_t iqSampleBytes(IqFormat format) {
  switch (format) {
    case IqFormat::cu8: return 2;
    case IqFormat::cs16: return 4;
    case IqFormat::cf32: return 8;
  }
  return 2;
}

std::size_t convertIq(IqFormat format, std::span<const std::uint8_t> bytes, IqSample* samples) {
  const std::size_t count = bytes.size() / iqSampleBytes(format);
  // std::complex<float> is two floats, real then imaginary, by the standard's own rule.
  float* out = reinterpret_cast<float*>(samples);
  switch (format) {
    case IqFormat::cu8: convertUnsignedBytes(bytes.data(), count, out); break;
    case IqFormat::cs16: convertSignedWords(bytes.data(), count, out); break;
    case IqFormat::cf32: convertFloats(bytes.data(), count, out); break;
  }
  return count;
}

}  // namespace zembrix
