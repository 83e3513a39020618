// What every fuzz target shares: a console whose end of program throws, so that
// a fatal stop with the system's own message is an accepted outcome of an input
// rather than a crash; a scratch folder for the files a target reads and writes;
// and the program-wide state put back to its defaults for each input.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "doubles/fake_console.h"
#include "ids/designation.h"
#include "platform/common/safe_file.h"
#include "platform/common/settings.h"
#include "platform/pc/text_screen.h"
#include "system/disposition_table.h"

namespace zembrix::fuzzing {

// Stops the fuzzer with a message when an invariant is broken.
inline void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::abort();
}

// One folder per fuzzing process, gone when it ends; each input overwrites the
// files it uses.
class ScratchFolder {
 public:
  ScratchFolder()
      : path_(std::filesystem::temp_directory_path() / ("zembrix-fuzz-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline const std::filesystem::path& scratchFolder() {
  static const ScratchFolder folder;
  return folder.path();
}

inline std::string scratchFile(const std::string& name) { return (scratchFolder() / name).string(); }

inline std::string writeScratchFile(const std::string& name, std::string_view content) {
  std::string path = scratchFile(name);
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(content.data(), static_cast<std::streamsize>(content.size()));
  return path;
}

inline void removeScratchFile(const std::string& name) {
  std::error_code ignored;
  std::filesystem::remove(scratchFile(name), ignored);
}

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Defaults for the settings, the display options and the saving guard; new
// records stamped at a fixed time, so a round trip compares equal.
inline void resetProgramState() {
  dispositionTable().resetDefaults();
  settings().reset();
  saveGuard() = {};
  setRecordClock([] { return std::uint32_t{1700000000}; });
}

// Runs the action; a fatal stop (exit code 1, or the target's own accepted
// code) is accepted and reported as false. Any other end is a fault, and so is
// an error stop that did not ask the operator to hit return.
template <class Action>
bool survivesOrStopsCleanly(Action&& action, int acceptedCode = 1) {
  testing::FakeConsole console;
  try {
    action();
    return true;
  } catch (const testing::ProgramExit& exit) {
    require(exit.code == acceptedCode || exit.code == 1, "the program ended with an unexpected code");
    const bool quit = exit.code == 0;
    require(quit || screen().active() || console.output().find("hit return") != std::string::npos,
            "an error stop without its message");
    return false;
  }
}

}  // namespace zembrix::fuzzing
