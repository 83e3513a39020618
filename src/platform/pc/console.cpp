#include "platform/pc/console.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace zembrix {
namespace {

std::atomic<bool> waitsEnded{false};
std::atomic<bool> exitStarted{false};
std::atomic<void (*)()> beforeExitHook{nullptr};

class ProcessConsole : public Console {
 public:
  void write(std::string_view text) override {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }

  void writeError(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), stderr); }

  int readChar() override {
    unsigned char c = 0;
    for (;;) {
      if (waitsEnded.load()) return -1;
      ssize_t got = ::read(input, &c, 1);
      if (got == 1) return c;
      if (got < 0 && errno == EINTR) continue;
      return -1;
    }
  }

  [[noreturn]] void exitProgram(int code) override {
    const bool alreadyEnding = exitStarted.exchange(true);
    if (void (*hook)() = beforeExitHook.load()) hook();
    if (!alreadyEnding) std::exit(code);
    std::fflush(nullptr);
    std::_Exit(code);
  }

  int input = STDIN_FILENO;
};

ProcessConsole processConsole;
Console* current = &processConsole;

}  // namespace

Console& console() { return *current; }

void setConsole(Console* replacement) { current = replacement ? replacement : &processConsole; }

void readConsoleFrom(int descriptor) { processConsole.input = descriptor; }

void endConsoleWaits() { waitsEnded.store(true); }

void runBeforeExit(void (*hook)()) { beforeExitHook.store(hook); }

void exitProgram(int code) {
  current->exitProgram(code);
  std::abort();  // a console's exit does not return
}

}  // namespace zembrix
