// Standard input and output and the end of the program, replaceable so that
// tests see what the operator sees without the test process ending.
#pragma once

#include <string_view>

namespace zembrix {

class Console {
 public:
  virtual ~Console() = default;
  virtual void write(std::string_view text) = 0;
  // Standard error: what must stay in the terminal's history after the screen is gone.
  virtual void writeError(std::string_view text) = 0;
  // Next character of standard input, or -1 at its end.
  virtual int readChar() = 0;
  [[noreturn]] virtual void exitProgram(int code) = 0;
};

Console& console();
// nullptr puts the process's own console back.
void setConsole(Console* replacement);

// Standard input carries audio: the process console reads the operator's keys
// (Enter for the waits) from this descriptor instead.
void readConsoleFrom(int descriptor);

// From a signal handler: the operator asked the program to end, so a wait for
// Enter (after a fatal message) stops waiting. Safe in a signal handler.
void endConsoleWaits();

// Ends the program through the installed console.
[[noreturn]] void exitProgram(int code);

// The process console runs the hook before it ends the program, while every
// object is still alive (statics made after the hook was set are destroyed
// before exit() reaches the handlers registered with atexit). An end asked for
// while the program is ending (a fatal error in the hook) runs the hook again,
// then ends the process at once with the new code, as a second exit() may not.
void runBeforeExit(void (*hook)());

}  // namespace zembrix
