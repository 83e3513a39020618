// The program's one flow of control: each pass drains the edge ring, refreshes
// the periodic displays, keeps the frame indicator and hands keys on.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>

#include "decode/capture.h"

namespace zembrix {

class Keyboard;

// What the loop calls into; each stage fills its own when it exists.
struct MainLoopStages {
  std::function<void(EdgeSample)> processSample;
  std::function<bool()> inSync;
  std::function<void()> periodicRefresh;  // status row, sightings, patches
  std::function<void(int key)> handleKey;
  // Changes asked for from elsewhere (the web page), carried out one after
  // the other; returns whether there was one.
  std::function<bool()> remoteCommands;
  // Every pass, before the notices are shown: devices that went away are looked for.
  std::function<void()> serviceDevices;
  // Every pass: whoever watches that the loop still turns is told so.
  std::function<void()> keepAlive;
  std::function<std::time_t()> timeOfDay = [] { return std::time(nullptr); };
  // Whether the input has ended (a recording or a pipe read to its end).
  std::function<bool()> inputEnded;
  // Once, when the ended input's last samples are drained: what the decoder still holds goes on.
  std::function<void()> finishInput;
  // At the loop's entry, after its checks: the placeholder system.
  std::function<void()> createSystem;
};

class MainLoop {
 public:
  static constexpr std::uint32_t maxSamplesPerPass = 8192;

  // capture: the ring the loop drains.
  MainLoop(Keyboard& keyboard, MainLoopStages stages, EdgeCapture& capture = programCapture());

  // The checks and resets made once when the loop starts.
  void enter(bool haveScanner);
  // One pass; returns whether it found samples or a key.
  bool runPass();
  // Passes until the program ends, waiting briefly whenever a pass is idle.
  [[noreturn]] void run();

  std::time_t now() const { return now_; }
  std::uint32_t dataLost() const { return dataLost_; }

 private:
  bool drainSamples();
  bool lastSamplesDrained();
  void periodicRefresh();
  void drawFrameIndicator();
  bool handOnKey();
  void waitForWork();

  Keyboard& keyboard_;
  MainLoopStages stages_;
  EdgeCapture& capture_;
  std::time_t now_ = 0;
  std::uint32_t dataLost_ = 0;
  std::uint16_t statusPass_ = 0;
  std::time_t lastStatusTime_ = 0;
  bool endShown_ = false;
  bool shownInSync_ = false;
  bool indicatorDrawn_ = false;
  bool cursorSaved_ = false;
  int savedRow_ = 1;
  int savedColumn_ = 1;
};

// Asks the loop to end the program through the normal exit path (from a signal).
void requestExit(int code);

}  // namespace zembrix
