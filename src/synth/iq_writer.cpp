#include "synth/iq_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace zembrix {

namespace {

struct FormatName {
  IqSampleFormat format;
  std::string_view name;
  std::string_view sigmf;
};

constexpr FormatName formatNames[] = {
    {IqSampleFormat::cu8, "cu8", "cu8"},
    {IqSampleFormat::cs16, "cs16", "ci16_le"},
    {IqSampleFormat::cf32, "cf32", "cf32_le"},
};

// Scales to the integer range, rounds and clips; counts what was clipped.
template <typename Integer>
Integer quantised(float value, double scale, double middle, std::uint64_t& clipped) {
  constexpr double lowest = std::numeric_limits<Integer>::min();
  constexpr double highest = std::numeric_limits<Integer>::max();
  const double level = std::round(value * scale + middle);
  if (level < lowest || level > highest) ++clipped;
  return static_cast<Integer>(std::clamp(level, lowest, highest));
}

void appendLittleEndian(std::vector<std::uint8_t>& bytes, const void* value, std::size_t size) {
  // The host is little-endian, as the formats are.
  const auto* first = static_cast<const std::uint8_t*>(value);
  bytes.insert(bytes.end(), first, first + size);
}

}  // namespace

std::optional<IqSampleFormat> iqSampleFormatNamed(std::string_view name) {
  for (const FormatName& entry : formatNames)
    if (entry.name == name) return entry.format;
  return std::nullopt;
}

std::string_view sigmfDatatype(IqSampleFormat format) {
  for (const FormatName& entry : formatNames)
    if (entry.format == format) return entry.sigmf;
  return {};
}

std::uint64_t encodeIq(std::span<const std::complex<float>> samples, IqSampleFormat format,
                       std::vector<std::uint8_t>& bytes) {
  std::uint64_t clipped = 0;
  for (const std::complex<float>& sample : samples) {
    for (float component : {sample.real(), sample.imag()}) {
      switch (format) {
        case IqSampleFormat::cu8:
          bytes.push_back(quantised<std::uint8_t>(component, 127.5, 127.5, clipped));
          break;
        case IqSampleFormat::cs16: {
          const std::int16_t value = quantised<std::int16_t>(component, 32767, 0, clipped);
          appendLittleEndian(bytes, &value, sizeof value);
          break;
        }
        case IqSampleFormat::cf32:
          appendLittleEndian(bytes, &component, sizeof component);
          break;
      }
    }
  }
  return clipped;
}

std::string sigmfMeta(IqSampleFormat format, double sampleRateHz, double centreHz, std::string_view description) {
  std::string escaped;
  for (char c : description.substr(0, 300)) {
    if (c == '"' || c == '\\') escaped += '\\';
    if (static_cast<unsigned char>(c) >= 0x20) escaped += c;
  }
  char text[1024];
  std::snprintf(text, sizeof text,
                "{\n"
                "  \"global\": {\n"
                "    \"core:datatype\": \"%s\",\n"
                "    \"core:sample_rate\": %.17g,\n"
                "    \"core:version\": \"1.0.0\",\n"
                "    \"core:recorder\": \"zembrix-synth\",\n"
                "    \"core:description\": \"%s\"\n"
                "  },\n"
                "  \"captures\": [\n"
                "    {\"core:sample_start\": 0, \"core:frequency\": %.17g}\n"
                "  ],\n"
                "  \"annotations\": []\n"
                "}\n",
                std::string(sigmfDatatype(format)).c_str(), sampleRateHz, escaped.c_str(), centreHz);
  return text;
}

}  // namespace zembrix
