#include "frame/main_loop.h"

#include <poll.h>

#include <atomic>
#include <string>

#include "display/screen_text.h"
#include "platform/common/notices.h"
#include "platform/common/screen_map.h"
#include "platform/common/settings.h"
#include "platform/common/wake_signal.h"
#include "platform/pc/console.h"
#include "platform/pc/fatal.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/text_screen.h"

namespace zembrix {
namespace {

// Without a wake signal the loop looks for samples every few milliseconds.
constexpr int shortWaitMs = 5;
constexpr int idleWaitMs = 250;
constexpr int noExitRequested = -1;
std::atomic<int> requestedExitCode{noExitRequested};

void showNotice(const std::string& text) {
  TextScreen& display = screen();
  int row = display.row();
  int column = display.column();
  std::uint8_t colour = display.textColour();
  writeResponseLine(text, settings().warnColour);
  display.setTextColour(colour);
  display.setTextPosition(row, column);
}

}  // namespace

void requestExit(int code) { requestedExitCode.store(code); }

MainLoop::MainLoop(Keyboard& keyboard, MainLoopStages stages, EdgeCapture& capture)
    : keyboard_(keyboard), stages_(std::move(stages)), capture_(capture) {}

void MainLoop::enter(bool haveScanner) {
  if (!haveScanner) fatal("Could not create scanner object");
  if (int rows = settings().videoRows; rows < layout::screenRows)
    fatal("need 43 row mode", "this terminal gives " + std::to_string(rows) + " rows; make it at least 43 rows by 80 columns");
  if (stages_.createSystem) stages_.createSystem();
  EdgeBuffer& ring = capture_.ring();
  // Samples stored while the program was starting are skipped, and so is
  // what nobody was there to read.
  ring.writeIndex.store(0, std::memory_order_release);
  ring.readIndex.store(0, std::memory_order_release);
  ring.overruns.store(0, std::memory_order_relaxed);
}

bool MainLoop::runPass() {
  now_ = stages_.timeOfDay();
  bool busy = drainSamples();
  periodicRefresh();
  drawFrameIndicator();
  if (stages_.serviceDevices) stages_.serviceDevices();
  if (stages_.keepAlive) stages_.keepAlive();
  for (const std::string& notice : takeNotices()) showNotice(notice);
  // Before the cursor is put back: a prompt open on row 42 keeps it.
  if (stages_.remoteCommands && stages_.remoteCommands()) busy = true;
  if (cursorSaved_) screen().setTextPosition(savedRow_, savedColumn_);
  busy = handOnKey() || busy;
  screen().present();
  return busy;
}

bool MainLoop::drainSamples() {
  EdgeBuffer& ring = capture_.ring();
  std::uint32_t drained = 0;
  std::uint32_t read = ring.readIndex.load(std::memory_order_relaxed);
  std::uint32_t written = ring.writeIndex.load(std::memory_order_acquire);
  while (read != written && drained < maxSamplesPerPass) {
    EdgeSample sample = ring.samples[read].load(std::memory_order_relaxed);
    if (stages_.processSample) stages_.processSample(sample);
    read = EdgeBuffer::next(read);
    ring.readIndex.store(read, std::memory_order_release);
    ++drained;
    if (read == written) written = ring.writeIndex.load(std::memory_order_acquire);
  }
  if (drained == maxSamplesPerPass && read != ring.writeIndex.load(std::memory_order_acquire)) ++dataLost_;
  // Once a pass, not once a sample: a producer held back waits for a pass anyway.
  if (drained > 0) capture_.room().roomMade();
  return drained > 0;
}

bool MainLoop::lastSamplesDrained() {
  if (endShown_ || !stages_.inputEnded || !stages_.inputEnded()) return false;
  // Asked after the end was seen: every sample of the input is in the ring by then.
  const EdgeBuffer& ring = capture_.ring();
  return ring.readIndex == ring.writeIndex.load(std::memory_order_acquire);
}

void MainLoop::periodicRefresh() {
  // A short recording ends before the next refresh is due, and its clock stops
  // with it: one more refresh shows what it gave.
  const bool inputDone = lastSamplesDrained();
  if (inputDone && stages_.finishInput) stages_.finishInput();
  // A pass that finds nothing to do waits a few milliseconds, so counting 65536
  // passes would put minutes between refreshes; the clock alone spaces them.
  if (now_ - lastStatusTime_ >= 5 || inputDone) {
    if (stages_.periodicRefresh) stages_.periodicRefresh();
    lastStatusTime_ = now_;
  }
  endShown_ = endShown_ || inputDone;
  ++statusPass_;
}

void MainLoop::drawFrameIndicator() {
  // Switched off, its cells were blanked: switched on again, it is drawn whatever it showed before.
  if (!settings().frameIndicator) {
    indicatorDrawn_ = false;
    return;
  }
  if (statusPass_ % 8 != 0) return;
  bool inSync = stages_.inSync && stages_.inSync();
  if (indicatorDrawn_ && inSync == shownInSync_) return;
  indicatorDrawn_ = true;
  shownInSync_ = inSync;
  TextScreen& display = screen();
  display.setTextPosition(layout::statusRow, layout::syncIndicatorColumn);
  display.setTextColour(static_cast<std::uint8_t>(settings().normalColour));
  display.writeText(inSync ? "@" : "_");
}

bool MainLoop::handOnKey() {
  if (!keyboard_.keyWaiting()) return false;
  int key = keyboard_.readKey();
  if (stages_.handleKey) stages_.handleKey(key);
  savedRow_ = screen().row();
  savedColumn_ = screen().column();
  cursorSaved_ = true;
  return true;
}

void MainLoop::waitForWork() {
  // Until a key or a sample arrives; the periodic displays still get a pass
  // now and then.
  WakeSignal& wake = sampleWakeSignal();
  wake.arm();
  EdgeBuffer& ring = capture_.ring();
  // Ordered after arm(): a sample stored after this look sends the signal.
  if (ring.readIndex.load(std::memory_order_relaxed) == ring.writeIndex.load(std::memory_order_seq_cst)) {
    pollfd ready[2] = {{keyboard_.readyDescriptor(), POLLIN, 0}, {wake.descriptor(), POLLIN, 0}};
    ::poll(ready, 2, wake.descriptor() >= 0 ? idleWaitMs : shortWaitMs);
  }
  wake.disarm();
}

void MainLoop::run() {
  for (;;) {
    if (int code = requestedExitCode.load(); code != noExitRequested) exitProgram(code);
    if (!runPass()) waitForWork();
  }
}

}  // namespace zembrix
