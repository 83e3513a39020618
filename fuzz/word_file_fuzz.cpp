// Word files and scenes: any text parses to frames of 28-bit words or to one
// "FILE:LINE: what" error; any scene played for any time gives whole passes.
#include <sstream>
#include <string>

#include "fuzz_support.h"
#include "synth/scenes.h"
#include "synth/word_file.h"

namespace zembrix::fuzzing {
namespace {

constexpr std::uint32_t wordBits = (1u << 28) - 1;

void checkWordFile(std::string_view text) {
  std::istringstream in{std::string(text)};
  WordFile file = parseWordFile(in, "fuzzed.txt", 4096);
  require(file.frames.size() <= 4096, "more frames than the limit");
  if (!file.error.empty()) require(file.error.starts_with("fuzzed.txt:"), "an error that does not name the file");
  for (const SynthFrame& frame : file.frames) {
    require((frame.first & ~wordBits) == 0 && (frame.second & ~wordBits) == 0, "a word wider than 28 bits");
  }
}

// The first bytes pick a scene, a bit rate and up to a minute of playing time.
void checkScene(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return;
  const auto scenes = synthScenes();
  const SynthScene& scene = scenes[data[0] % scenes.size()];
  const int bitRate = (data[1] & 1) != 0 ? 4800 : 9600;
  const double seconds = data[2] * (60.0 / 255.0);
  std::vector<SynthFrame> frames = framesForSeconds(scene.frames, seconds, bitRate);
  require(frames.size() >= scene.frames.size(), "less than one whole pass of a scene");
  for (std::size_t i = 0; i < frames.size(); ++i) {
    require(frames[i] == scene.frames[i % scene.frames.size()], "a scene's frames out of order");
  }
}

}  // namespace
}  // namespace zembrix::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zembrix::fuzzing;
  survivesOrStopsCleanly([&] {
    checkWordFile(asText(data, size));
    checkScene(data, size);
  });
  return 0;
}
