// Word files: the message words of a test signal as text, one frame per line.
//
//   # comment to the end of the line
//   FD01105            one word: both messages of the frame carry it
//   EC20064 0x0FC00000 two words: the frame's first and second message
//
// Words are hexadecimal (an optional 0x), at most 28 bits, as the dispatcher
// reads them.
#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "synth/frame_synth.h"

namespace zembrix {

struct WordFile {
  std::vector<SynthFrame> frames;
  std::string error;  // empty when the whole file was read; else "FILE:LINE: what is wrong"
};

// Far more than any signal the generator makes; a file past it is not read on.
inline constexpr std::size_t wordFileMostFrames = 1'000'000;

// fileName names the input in messages.
WordFile parseWordFile(std::istream& in, std::string_view fileName, std::size_t mostFrames = wordFileMostFrames);
WordFile readWordFile(const std::string& path);

}  // namespace zembrix
