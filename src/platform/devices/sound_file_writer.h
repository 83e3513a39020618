// Writing signed 16-bit mono into a compressed or plain sound file:
// Opus through libopus and libogg, WAV and FLAC through libsndfile, AAC
// through an ffmpeg child process.
// Every write reports a failure (a full disk) at once, so the caller can stop.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zembrix {

enum class RecordingFormat : std::uint8_t { opus, wav, flac, m4a };

// "opus", "wav", "flac" or "m4a" (any case); none for anything else.
std::optional<RecordingFormat> parseRecordingFormat(std::string_view text);
// The file name's extension, without its dot; also the metadata's audio type.
const char* recordingExtension(RecordingFormat format);

class SoundFileWriter {
 public:
  virtual ~SoundFileWriter() = default;
  // All of the samples, or false with error() saying why.
  virtual bool write(std::span<const std::int16_t> samples) = 0;
  // Ends the file; false when its last part could not be written.
  virtual bool close() = 0;
  virtual std::string error() const = 0;
};

struct SoundFileOpened {
  std::unique_ptr<SoundFileWriter> writer;
  std::string error;  // names the file and the reason when writer is empty
};

// The voice audio handed to the recorder.
inline constexpr int voiceFeedRateHz = 48000;
// The rates a recording may be written at (all Opus takes); voice from a
// channel has nothing above 3 kHz, and Opus at 8 kHz costs the least CPU.
inline constexpr int recordingFileRatesHz[] = {8000, 16000, 48000};
inline constexpr int defaultRecordingFileRateHz = 8000;

// The file is made new; it must not exist yet.
SoundFileOpened openSoundFile(const std::string& path, RecordingFormat format, int rateHz);

// Whether an ffmpeg program that can be started is on the PATH.
bool ffmpegInstalled();

}  // namespace zembrix
