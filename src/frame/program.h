// The program-wide objects made at start-up, and their end.
#pragma once

#include <memory>

#include "scanner/scanner.h"

namespace zembrix {

// The configured receiver; null before start-up made it and after exit.
extern Scanner* scannerObject;

// Takes the program down once: the receiver, then the ports (a shared port
// once); then, on every call, gives the screen back as it was found.
class ProgramTeardown {
 public:
  void run();

 private:
  bool done_ = false;
};

class Tracker;

// Registered with atexit at start-up, once the tracker's objects exist; it
// reaches the tracker through the pointer given here.
void registerExitHandler(Tracker* tracker);
void exitHandler();

// The whole start-up sequence, then the main loop; never returns.
[[noreturn]] void runTracker(int argc, char** argv);

}  // namespace zembrix
