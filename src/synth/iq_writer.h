// Writing generated complex baseband as SDR programs store it: unsigned 8-bit
// pairs (what rtl_sdr writes), signed 16-bit or 32-bit float pairs, in phase
// first, and the SigMF description that may go beside such a file.
#pragma once

#include <complex>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zembrix {

enum class IqSampleFormat { cu8, cs16, cf32 };

std::optional<IqSampleFormat> iqSampleFormatNamed(std::string_view name);
// The format's name in a SigMF core:datatype.
std::string_view sigmfDatatype(IqSampleFormat format);

// Appends the samples (full scale 1) to bytes; returns how many components
// lay beyond full scale and were clipped (never for cf32).
std::uint64_t encodeIq(std::span<const std::complex<float>> samples, IqSampleFormat format,
                       std::vector<std::uint8_t>& bytes);

inline constexpr std::string_view sigmfDataSuffix = ".sigmf-data";
inline constexpr std::string_view sigmfMetaSuffix = ".sigmf-meta";

// The description of a recording of one capture from its first sample.
std::string sigmfMeta(IqSampleFormat format, double sampleRateHz, double centreHz, std::string_view description);

}  // namespace zembrix
