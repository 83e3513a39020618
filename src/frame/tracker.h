// The running program as one object: it owns the virtual PC with its lines,
// the terminal, the decoder and the main loop, made in the order of the
// start-up sequence (the members are declared in that order). The receiver
// and the two ports are the program-wide objects of the start-up module.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "decode/audio_line.h"
#include "decode/capture.h"
#include "decode/control_channel_decoder.h"
#include "events/event_outputs.h"
#include "iq/iq_audio_source.h"
#include "frame/main_loop.h"
#include "pipeline/config.h"
#include "pipeline/iq_receiver.h"
#include "pipeline/system_follower.h"
#include "pipeline/voice_audio_feed.h"
#include "record/recorded_call.h"
#include "upload/call_uploader.h"
#include "platform/common/clock.h"
#include "platform/devices/curses_terminal.h"
#include "platform/devices/headless_screen.h"
#include "platform/devices/service_notify.h"
#include "platform/pc/virtual_pc.h"
#include "system/system_events.h"
#include "system/trunk_sys.h"
#include "ui/decoder_status.h"
#include "ui/keyboard_menus.h"
#include "ui/web_controls.h"

namespace zembrix {

class Tracker {
 public:
  // Start-up up to the main loop: settings, audio, terminal, screen, ports,
  // receiver, exit handler, time base.
  explicit Tracker(const std::string& programPath);
  Tracker(const Tracker&) = delete;
  Tracker& operator=(const Tracker&) = delete;

  [[noreturn]] void run();

  // The exit path's first steps: no more samples reach the objects that are
  // about to be taken down, then the current system goes (saving its files
  // unless its saving was disabled).
  void stopInput();
  void destroySystem();
  // A finished recording, from any thread: it goes to every call server set
  // (TRACKRDIO, TRACKOPENMHZ, TRACKBROADCASTIFY) without waiting for one.
  void uploadRecordedCall(const RecordedCall& call);
  // What the outputs lost on the way out, for the terminal once it is given back.
  std::vector<std::string> takeExitNotices() { return std::move(exitNotices_); }

 private:
  std::unique_ptr<SerialLine> openLine(int comNumber);
  MainLoopStages loopStages();
  bool inputEnded() const;
  std::uint32_t dataLost() const;
  void setUpScreen();
  void refreshStatus();
  void noteMissedModemChanges();
  void noteCaptureOverruns();
  void noteFrequencyControl();
  std::int64_t unixMs();
  void publishDecoderState();
  TrunkSys* currentSystem() const;

  Configuration config_;
  SteadyClock steadyClock_;
  std::int64_t startNs_;
  std::time_t startTime_;
  // Its changes go to the capture's ring straight from the audio's thread.
  AudioEdgeFeed audioFeed_;
  // The audio's source when it is IQ; set while the audio is opened.
  IqAudioSource* iq_ = nullptr;
  // TRACKSCAN=IQ's receiver, made once the IQ is open; it outlives the IQ's reading.
  std::unique_ptr<IqReceiver> iqReceiver_;
  std::unique_ptr<AudioLine> audioLine_;
  AudioLine* audio_;
  WebServer* webServer_ = nullptr;  // TRACKWEB's, among the event outputs
  CallRecorder* recorder_ = nullptr;  // TRACKRECORD's, among the event outputs
  CallUploader* uploader_ = nullptr;  // among the event outputs too, when a call server is set
  // The event outputs, opened with the audio so that a bad target is reported before the screen is taken.
  EventFanOut events_;
  std::unique_ptr<VoiceAudioFeed> voiceFeed_;
  // A recording runs on its own sample clock, so it decodes the same however
  // fast it is read.
  Clock& programClock_;
  Clock& dayClock_;
  VirtualPc pc_;
  int keysFrom_;
  CursesTerminal terminal_;
  // Without a screen its rows 1, 2 and 43 go to standard error as lines.
  HeadlessScreen headless_;
  ScreenBackend& display_;
  Keyboard& keyboard_;
  ServiceNotifier service_;
  // The placeholder system comes at the main loop's entry, after its checks.
  SystemFollower follower_;
  ControlChannelDecoder decoder_;
  DecoderStatusLine statusLine_;
  MainLoop loop_;
  // Made once the receiver exists.
  std::unique_ptr<KeyboardMenus> menus_;
  std::unique_ptr<WebControls> webControls_;
  std::uint64_t missedModemChangesShown_ = 0;
  std::uint64_t captureOverrunsShown_ = 0;
  // A move smaller than this is not told again.
  static constexpr double afcShownStepHz = 100;
  std::optional<double> afcShown_;
  std::vector<std::string> exitNotices_;
};

}  // namespace zembrix
