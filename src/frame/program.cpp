#include "frame/program.h"

#include <fcntl.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <string>

#include "decode/control_channel_decoder.h"
#include "decode/decoder_status.h"
#include "frame/config.h"
#include "frame/main_loop.h"
#include "frame/startup.h"
#include "frame/usage.h"
#include "decode/audio_line.h"
#include "platform/audio_source.h"
#include "platform/combined_line.h"
#include "platform/console.h"
#include "platform/curses_terminal.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/pc_ports.h"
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

void onTerminatingSignal(int) {
  requestExit(0);
  endConsoleWaits();
}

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

// The audio that drives the slicer pin, opened before the screen is taken so
// that a bad input is reported where the operator reads it.
std::unique_ptr<AudioLine> openSlicerAudio(const Configuration& config, std::int64_t originNs) {
  if (config.slicerAudio.empty()) return nullptr;
  AudioInput opened = openAudioSource(config.slicerAudio, AudioOptions{config.audioRateHz, settings().bitRate});
  if (!opened.source) {
    console().write("zembrix: " + opened.error + "\n");
    exitProgram(1);
  }
  return std::make_unique<AudioLine>(std::move(opened.source), settings().bitRate, settings().pinMask, originNs);
}

// With audio on standard input the keys come from the terminal itself.
int keyboardDescriptor(const Configuration& config) {
  if (config.slicerAudio != "-") return STDIN_FILENO;
  int tty = ::open("/dev/tty", O_RDONLY | O_CLOEXEC);
  if (tty < 0) {
    console().write("zembrix: audio on standard input needs a terminal for the keys (/dev/tty)\n");
    exitProgram(1);
  }
  readConsoleFrom(tty);
  return tty;
}

}  // namespace

void runTracker(int argc, char** argv) {
  std::string programPath = fullProgramPath(argc > 0 && argv[0] ? argv[0] : "zembrix");
  if (argc > 1) showUsage(programPath);
  settings().setBitRate(bitRateForPath(programPath));
  loadTrackEnvFile();
  static Configuration config = readConfiguration();

  // Made before the exit handler is registered, so they outlive it.
  static SteadyClock steadyClock;
  static std::int64_t startNs = steadyClock.nanoseconds();
  static std::time_t startTime = std::time(nullptr);
  static std::unique_ptr<AudioLine> audio = openSlicerAudio(config, startNs);
  static AudioLine* slicerAudio = audio.get();
  // A recording runs on its own sample clock, so it decodes the same however
  // fast it is read.
  static Clock& programClock = audio ? static_cast<Clock&>(audio->sampleClock()) : steadyClock;
  static VirtualPc pc(programClock, [](int comNumber) -> std::unique_ptr<SerialLine> {
    if (!audio || comNumber != config.slicerComNumber) return openComLine(comNumber, programClock);
    std::unique_ptr<SerialLine> data;
    if (comNumber == config.receiverComNumber) data = openComLine(comNumber, programClock);
    if (!data) data = std::make_unique<NoLine>();
    return std::make_unique<CombinedLine>(std::move(data), std::move(audio));
  });
  static int keysFrom = keyboardDescriptor(config);
  static CursesTerminal terminal(keysFrom, STDOUT_FILENO);
  // From here on the terminal is ours to give back, whichever way the program ends.
  installSignalHandlers();
  machine() = Machine{&pc, &pc, &pc};
  pc.onTone([](double hz) {
    if (hz > 0) terminal.bell();
  });
  screen().attachBackend(&terminal);

  setUpScreen();
  setUpPorts(config);
  std::atexit(&exitHandler);
  pcPort::programEdgeTimer();

  // Messages go to the dispatcher once the system model exists; until then
  // the decoder's own counters are all there is.
  static ControlChannelDecoder decoder(settings().bitRate, [](const ControlMessage&) {}, config.maskMode);
  MainLoopStages stages;
  stages.processSample = [](EdgeSample sample) { decoder.processSample(sample); };
  stages.inSync = [] { return decoder.inSync(); };
  stages.timeOfDay = [] {
    return startTime + static_cast<std::time_t>((programClock.nanoseconds() - startNs) / 1000000000);
  };
  static MainLoop* running = nullptr;
  static DecoderStatusLine statusLine;
  stages.periodicRefresh = [] {
    DecoderStatusInputs status;
    status.now = running->now();
    status.goodMessages = decoder.goodMessages();
    status.badMessages = decoder.badMessages();
    // Changes the serial hardware counted but could not report are lost data too.
    status.dataLost = running->dataLost() + static_cast<std::uint32_t>(pc.missedModemChanges());
    statusLine.showDecoderStatus(settings().scanTypeEnv, status);
  };
  static MainLoop loop(terminal, std::move(stages));
  running = &loop;
  loop.enter(scannerObject != nullptr);
  if (slicerAudio) slicerAudio->startPumping();
  loop.run();
}

}  // namespace zembrix
