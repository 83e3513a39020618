/*
 * Converts float samples to 16-bit PCM, packs them as raw bytes or as a WAV built in memory, and
 * writes bytes to a file or standard output. Both encoders round and clamp through toPcm16, and
 * clippedSamples uses the same scaling, so its count agrees with what they clamp. AudioFileWriter
 * reports errors as text, and writeAudioBytes wraps it for a single write.
 */
#include "synth/audio_writer.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace zembrix {

namespace {

// libsndfile writes the WAV into memory through these, so that a WAV can go
// to a pipe as well as to a file.
struct MemoryFile {
  std::vector<std::uint8_t> bytes;
  // May lie past the end of bytes after a seek; reads then give nothing and a write grows the
  // vector.
  sf_count_t position = 0;
};

sf_count_t memoryLength(void* user) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size()); }

sf_count_t memorySeek(sf_count_t offset, int whence, void* user) {
  auto* file = static_cast<MemoryFile*>(user);
  const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? file->position : memoryLength(user);
  file->position = std::max<sf_count_t>(0, base + offset);
  return file->position;
}

sf_count_t memoryRead(void* destination, sf_count_t count, void* user) {
  auto* file = static_cast<MemoryFile*>(user);
  const sf_count_t available = std::max<sf_count_t>(0, memoryLength(user) - file->position);
  const sf_count_t taken = std::min(count, available);
  std::memcpy(destination, file->bytes.data() + file->position, static_cast<std::size_t>(taken));
  file->position += taken;
  return taken;
}

sf_count_t memoryWrite(const void* source, sf_count_t count, void* user) {
  auto* file = static_cast<MemoryFile*>(user);
  const auto end = static_cast<std::size_t>(file->position + count);
  // Grows only when the write passes the end, so going back to rewrite the header keeps the
  // samples after it. A gap left by a seek is filled with zeros.
  if (end > file->bytes.size()) file->bytes.resize(end);
  std::memcpy(file->bytes.data() + file->position, source, static_cast<std::size_t>(count));
  file->position += count;
  return count;
}

sf_count_t memoryTell(void* user) { return static_cast<MemoryFile*>(user)->position; }

double scaled(float sample) { return std::round(static_cast<double>(sample) * 32767.0); }

// Tests the rounded value: -1.0 gives -32767, so a sample just beyond it can still reach -32768
// without counting as clipped.
bool clips(float sample) { return scaled(sample) > 32767.0 || scaled(sample) < -32768.0; }

std::vector<std::int16_t> pcmSamples(std::span<const float> samples) {
  std::vector<std::int16_t> pcm(samples.size());
  std::transform(samples.begin(), samples.end(), pcm.begin(), [](float s) { return toPcm16(s); });
  return pcm;
}

}  // namespace

std::int16_t toPcm16(float sample) {
  return static_cast<std::int16_t>(std::clamp(scaled(sample), -32768.0, 32767.0));
}

std::size_t clippedSamples(std::span<const float> samples) {
  return static_cast<std::size_t>(std::count_if(samples.begin(), samples.end(), clips));
}

std::vector<std::uint8_t> encodeRawPcm16(std::span<const float> samples) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(samples.size() * 2);
  for (std::int16_t value : pcmSamples(samples)) {
    // Going through unsigned keeps the bit pattern: -2 becomes 0xFFFE and is sent as FE, then FF.
    const auto bits = static_cast<std::uint16_t>(value);
    bytes.push_back(static_cast<std::uint8_t>(bits & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(bits >> 8));
  }
  return bytes;
}

// Returns an empty vector if libsndfile refuses the format or sample rate.
std::vector<std::uint8_t> encodeWav(std::span<const float> samples, int sampleRateHz) {
  SF_VIRTUAL_IO io{memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};
  MemoryFile file;
  SF_INFO info{};
  info.samplerate = sampleRateHz;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* sound = sf_open_virtual(&io, SFM_WRITE, &info, &file);
  if (!sound) return {};
  const std::vector<std::int16_t> pcm = pcmSamples(samples);
  sf_write_short(sound, pcm.data(), static_cast<sf_count_t>(pcm.size()));
  // Closing completes the header through the callbacks, so it must come before the bytes are moved
  // out and while file still exists.
  sf_close(sound);
  return std::move(file.bytes);
}

// The members are initialised in their declared order, which matters here: name_ is built before
// fopen, so nothing comes between fopen and the saving of its errno.
AudioFileWriter::AudioFileWriter(const std::string& path)
    : toStdout_(path == "-"),
      name_(toStdout_ ? "standard output" : path),
      out_(toStdout_ ? stdout : std::fopen(path.c_str(), "wb")),
      openError_(out_ ? 0 : errno) {}

// Any error from this close is lost; call close() first to learn of it.
AudioFileWriter::~AudioFileWriter() { close(); }

std::string AudioFileWriter::write(std::span<const std::uint8_t> bytes) {
  if (!out_) return name_ + ": cannot create: " + std::strerror(openError_);
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), out_) == bytes.size()) return {};
  return name_ + ": cannot write: " + std::strerror(errno);
}

// Can be called again: after a close it returns an empty string, while a failed open is reported
// each time.
std::string AudioFileWriter::close() {
  if (!out_) return openError_ ? name_ + ": cannot create: " + std::strerror(openError_) : std::string();
  errno = 0;
  bool good = std::fflush(out_) == 0;
  // Saved before fclose can overwrite errno. Buffered bytes may only reach the disk in this flush,
  // so a full disk can first show here.
  int failure = errno;
  if (!toStdout_) {
    // fclose stands first so that it runs even when the flush failed.
    good = std::fclose(out_) == 0 && good;
    if (!failure) failure = errno;
  }
  out_ = nullptr;
  openError_ = 0;
  if (!good) return name_ + ": cannot write: " + std::strerror(failure);
  return {};
}

std::string writeAudioBytes(const std::string& path, std::span<const std::uint8_t> bytes) {
  AudioFileWriter writer(path);
  const std::string error = writer.write(bytes);
  const std::string closeError = writer.close();
  // The write error came first and is nearer the cause, so it wins over the close error.
  return error.empty() ? closeError : error;
}

}  // namespace zembrix
