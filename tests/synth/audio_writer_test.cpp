/*
 * Feeds one table of eight samples through the 16-bit conversion, the raw encoder and the WAV
 * encoder and compares each result with the same expected values; the WAV output is written to a
 * temporary file and read back with libsndfile.
 */
#include "synth/audio_writer.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <vector>

namespace zembrix {
namespace {

const std::vector<float> samples{0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 1.5f, -1.5f, 0.25f};
// The scale is 32767 with rounding: 0.25 gives 8191.75, so 8192. Clipping starts beyond the 16-bit
// range, which is why -1.0 stays at -32767 while -1.5 reaches -32768.
const std::vector<std::int16_t> pcm{0, 16384, -16384, 32767, -32767, 32767, -32768, 8192};

std::filesystem::path scratchPath(const char* name) {
  return std::filesystem::temp_directory_path() / (std::string("zembrix_synth_") + name);
}

TEST(AudioWriterTest, SamplesBecomeClippedSixteenBitValues) {
  for (std::size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(toPcm16(samples[i]), pcm[i]) << samples[i];
  EXPECT_EQ(clippedSamples(samples), 2u);
}

TEST(AudioWriterTest, RawSamplesAreLittleEndian) {
  const std::vector<std::uint8_t> bytes = encodeRawPcm16(samples);
  ASSERT_EQ(bytes.size(), 2 * samples.size());
  for (std::size_t i = 0; i < pcm.size(); ++i) {
    EXPECT_EQ(static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)), pcm[i]) << "sample " << i;
  }
}

TEST(AudioWriterTest, WavFileReadsBackAsSixteenBitMonoAtItsRate) {
  const auto path = scratchPath("round_trip.wav");
  ASSERT_EQ(writeAudioBytes(path.string(), encodeWav(samples, 12500)), "");

  SF_INFO info{};
  SNDFILE* sound = sf_open(path.c_str(), SFM_READ, &info);
  ASSERT_NE(sound, nullptr) << sf_strerror(nullptr);
  EXPECT_EQ(info.samplerate, 12500);
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  // The buffer has four places to spare, so surplus samples in the file would raise the count
  // read.
  std::vector<std::int16_t> read(samples.size() + 4);
  EXPECT_EQ(sf_read_short(sound, read.data(), static_cast<sf_count_t>(read.size())),
            static_cast<sf_count_t>(samples.size()));
  read.resize(samples.size());
  EXPECT_EQ(read, pcm);
  sf_close(sound);
  std::filesystem::remove(path);
}

TEST(AudioWriterTest, UnwritablePathIsNamedWithTheReason) {
  const std::string path = (scratchPath("no_such_folder") / "out.wav").string();
  const std::uint8_t byte = 0;
  EXPECT_EQ(writeAudioBytes(path, {&byte, 1}), path + ": cannot create: No such file or directory");
}

}  // namespace
}  // namespace zembrix
