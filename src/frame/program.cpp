#include "frame/program.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "frame/tracker.h"
#include "frame/usage.h"
#include "platform/common/files.h"
#include "platform/pc/console.h"

namespace zembrix {
namespace {
Tracker* runningTracker = nullptr;
}

void registerExitHandler(Tracker* tracker) {
  runningTracker = tracker;
  std::atexit(&exitHandler);
  // Our own ends take the program down before exit(), while the objects made
  // since are still alive; and a fatal error while the system saves on the
  // way out still takes the rest of the way down.
  runBeforeExit(&exitHandler);
}

void exitHandler() {
  static ProgramTeardown teardown;
  std::vector<std::string> lost;
  if (Tracker* tracker = std::exchange(runningTracker, nullptr)) {
    tracker->stopInput();
    tracker->destroySystem();
    lost = tracker->takeExitNotices();
  }
  teardown.run();
  for (const std::string& notice : lost) console().writeError("zembrix: " + notice + "\n");
}

void runTracker(int argc, char** argv) {
  std::string programPath = fullProgramPath(argc > 0 && argv[0] ? argv[0] : "zembrix");
  if (argc > 1) showUsage(programPath);
  // Never destroyed: the program ends through exit(), and the exit handler
  // takes down what must be taken down, in its order.
  Tracker tracker(programPath);
  tracker.run();
}

}  // namespace zembrix
