// Writing generated audio: 16-bit PCM mono WAV, or raw signed 16-bit
// little-endian samples as SDR programs stream them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zembrix {

// Full scale is 1.0; samples beyond it are clipped.
std::int16_t toPcm16(float sample);
std::size_t clippedSamples(std::span<const float> samples);

std::vector<std::uint8_t> encodeRawPcm16(std::span<const float> samples);
std::vector<std::uint8_t> encodeWav(std::span<const float> samples, int sampleRateHz);

// Writes the bytes to the file at path, or to standard output when path is "-".
// Returns an empty string on success, else what failed and why.
std::string writeAudioBytes(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace zembrix
