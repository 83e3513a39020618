// Writing generated audio: 16-bit PCM mono WAV, or raw signed 16-bit
// little-endian samples as SDR programs stream them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace zembrix {

// Full scale is 1.0; samples beyond it are clipped.
std::int16_t toPcm16(float sample);
std::size_t clippedSamples(std::span<const float> samples);

std::vector<std::uint8_t> encodeRawPcm16(std::span<const float> samples);
std::vector<std::uint8_t> encodeWav(std::span<const float> samples, int sampleRateHz);

// Bytes written piece by piece to the file at path, or to standard output when
// path is "-". Each call returns an empty string on success, else what failed and why.
class AudioFileWriter {
 public:
  explicit AudioFileWriter(const std::string& path);
  ~AudioFileWriter();
  AudioFileWriter(const AudioFileWriter&) = delete;
  AudioFileWriter& operator=(const AudioFileWriter&) = delete;

  std::string write(std::span<const std::uint8_t> bytes);
  // Flushes, and closes a file; standard output stays open.
  std::string close();

 private:
  bool toStdout_;
  std::string name_;
  std::FILE* out_;
  int openError_;
};

// Writes the bytes to the file at path, or to standard output when path is "-".
// Returns an empty string on success, else what failed and why.
std::string writeAudioBytes(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace zembrix
