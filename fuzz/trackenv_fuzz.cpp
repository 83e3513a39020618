// The TRACKENV file and the configuration read from what it puts in the
// environment: any file loads, or ends the program as a bad line must (33) or
// through a fatal stop.
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "pipeline/config.h"

namespace {
constexpr int badTrackEnvLineCode = 33;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zembrix;
  using namespace zembrix::fuzzing;
  resetProgramState();
  // Each input starts from an environment holding only TRACKENV.
  const std::string fileName = writeScratchFile("trackenv.txt", asText(data, size));
  ::clearenv();
  ::setenv("TRACKENV", fileName.c_str(), 1);
  survivesOrStopsCleanly(
      [] {
        loadTrackEnvFile();
        Configuration configuration = readConfiguration();
        require(configuration.receiverComNumber >= 0 && configuration.receiverComNumber <= 4, "receiver port");
        require(configuration.slicerComNumber >= 0 && configuration.slicerComNumber <= 4, "slicer port");
      },
      badTrackEnvLineCode);
  return 0;
}
