// FLAC files for tests of reading: written with libsndfile, then damaged in
// their middle as a failing disk or a broken download leaves them.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zembrix::testing {

// 16-bit mono FLAC; false when this libsndfile writes no FLAC.
inline bool writeFlac(const std::string& path, const std::vector<float>& samples, int rateHz = 48000) {
  SF_INFO info{};
  info.samplerate = rateHz;
  info.channels = 1;
  info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) return false;
  sf_write_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(file);
  return true;
}

// Flips the bits of `count` bytes in the middle of the file.
inline void damageMiddle(const std::string& path, std::size_t count = 64) {
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + count && i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace zembrix::testing
