#include "frame/program.h"

#include <csignal>
#include <cstdlib>
#include <string>

#include "frame/config.h"
#include "frame/main_loop.h"
#include "frame/startup.h"
#include "frame/usage.h"
#include "platform/console.h"
#include "platform/curses_terminal.h"
#include "platform/machine.h"
#include "platform/settings.h"
#include "platform/text_screen.h"
#include "platform/tty_line.h"
#include "platform/virtual_pc.h"

namespace zembrix {
namespace {

void setUpScreen() {
  TextScreen& display = screen();
  int rows = display.setVideoMode(43);
  if (rows < 0) {
    console().write("Failed to set video modes.\n");
    exitProgram(1);
  }
  Settings& s = settings();
  s.videoRows = static_cast<std::uint16_t>(rows);
  display.setCursorShape(TextScreen::hiddenCursor);
  display.setWrap(false);
  s.savedBackground = display.background();
  display.setBackground(static_cast<std::uint8_t>(s.backgroundColour));
  display.clear();
}

// Channel 0 as a rate generator with reload 65536: the system tick keeps its
// rate and the counter runs down once per timer clock, which edge timing needs.
void programTimer() {
  outPort(0x43, 0x34);
  outPort(0x40, 0);
  outPort(0x40, 0);
}

void onTerminatingSignal(int) { requestExit(0); }

// Ctrl-C, a closed terminal and a polite kill end the program like the quit key.
void installSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = &onTerminatingSignal;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaction(signalNumber, &action, nullptr);
}

std::unique_ptr<SerialLine> openComLine(int comNumber, Clock& clock) {
  return openTtyLine("COM" + std::to_string(comNumber), comDevicePath(comNumber), clock);
}

}  // namespace

void runTracker(int argc, char** argv) {
  std::string programPath = argc > 0 && argv[0] ? argv[0] : "zembrix";
  if (argc > 1) showUsage(programPath);
  settings().setBitRate(bitRateForPath(programPath));
  loadTrackEnvFile();
  Configuration config = readConfiguration();

  // Made before the exit handler is registered, so they outlive it.
  static SteadyClock clock;
  static VirtualPc pc(clock, [](int comNumber) { return openComLine(comNumber, clock); });
  static CursesTerminal terminal;
  machine() = Machine{&pc, &pc, &pc};
  pc.onTone([](double hz) {
    if (hz > 0) terminal.bell();
  });
  screen().attachBackend(&terminal);

  setUpScreen();
  setUpPorts(config);
  std::atexit(&exitHandler);
  programTimer();

  MainLoop loop(terminal, MainLoopStages{});
  loop.enter(scannerObject != nullptr);
  installSignalHandlers();
  loop.run();
}

}  // namespace zembrix
