// Complex baseband as SDR tools write it: interleaved I and Q pairs of
// unsigned bytes (cu8), signed 16-bit little-endian words (cs16) or 32-bit
// floats (cf32), each turned into a complex sample of full scale about 1.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zembrix {

using IqSample = std::complex<float>;

enum class IqFormat { cu8, cs16, cf32 };

// "cu8", "cs16" or "cf32" (any case).
std::optional<IqFormat> parseIqFormat(std::string_view name);
const char* iqFormatName(IqFormat format);
// Bytes of one I and Q pair.
std::size_t iqSampleBytes(IqFormat format);

// Turns bytes.size() / iqSampleBytes(format) whole pairs into samples; the
// caller keeps any part of a pair left over.
std::size_t convertIq(IqFormat format, std::span<const std::uint8_t> bytes, IqSample* samples);

}  // namespace zembrix
