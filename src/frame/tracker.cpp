#include "frame/tracker.h"

#include "scanner/scanner_models.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <cstdlib>

#include "events/event_targets.h"
#include "events/mqtt_output.h"
#include "events/recording_list.h"
#include "pipeline/upload_output.h"
#include "frame/link_notices.h"
#include "frame/program.h"
#include "frame/startup.h"
#include "frame/time_of_day.h"
#include "history/call_history.h"
#include "history/history_pages.h"
#include "pipeline/iq_call_recording.h"
#include "pipeline/iq_control_channel.h"
#include "platform/common/descriptor_limit.h"
#include "platform/common/notices.h"
#include "platform/common/screen_map.h"
#include "platform/common/settings.h"
#include "platform/common/wake_signal.h"
#include "platform/devices/audio_source.h"
#include "platform/devices/combined_line.h"
#include "platform/pc/console.h"
#include "platform/pc/fatal.h"
#include "platform/pc/machine.h"
#include "platform/pc/pc_ports.h"
#include "platform/pc/text_screen.h"
#include "scanner/scanner_models.h"

namespace zembrix {
namespace {


Configuration startConfiguration(const std::string& programPath) {
  // Browsers, devices and saved files share the descriptors: all the system allows.
  raiseDescriptorLimit();
  settings().setBitRate(bitRateForPath(programPath));
  loadTrackEnvFile();
  // Nobody is there to press Enter: a fatal says its text on standard error and ends at once.
  if (trackScreenSet()) reportFatalsAsTool("zembrix");
  return readConfiguration();
}

[[noreturn]] void refuseInput(const std::string& error) {
  console().write("zembrix: " + error + "\n");
  exitProgram(1);
}

// Without TRACKCONTROL the control channel is the one a system file here
// marks, else the span's centre.
std::unique_ptr<IqAudioSource> openIq(const Configuration& config, Clock& reconnectClock) {
  IqInputOptions options = config.iq;
  if (options.controlHz <= 0 && options.centreHz > 0 && options.sampleRateHz > 0)
    options.controlHz = controlChannelOfSystemFiles(".", IqSpan{options.sampleRateHz, options.centreHz});
  IqInputOpened opened = openIqInput(options, reconnectClock);
  if (!opened.source) refuseInput(opened.error);
  return std::move(opened.source);
}

// The audio that drives the slicer pin (or the IQ it is demodulated from),
// opened before the screen is taken so that a bad input is reported where the
// operator reads it.
std::unique_ptr<AudioLine> openSlicerAudio(const Configuration& config, std::int64_t originNs, Clock& reconnectClock,
                                           IqAudioSource*& iq) {
  std::unique_ptr<AudioSource> source;
  if (!config.iq.input.empty()) {
    std::unique_ptr<IqAudioSource> opened = openIq(config, reconnectClock);
    iq = opened.get();
    source = std::move(opened);
  } else if (!config.slicerAudio.empty()) {
    AudioInput opened = openAudioSource(config.slicerAudio, AudioOptions{config.audioRateHz, settings().bitRate});
    if (!opened.source) refuseInput(opened.error);
    source = std::move(opened.source);
  } else {
    return nullptr;
  }
  return std::make_unique<AudioLine>(std::move(source), settings().bitRate, settings().pinMask, originNs);
}

[[noreturn]] void refuseSetting(const std::string& error) {
  console().write("zembrix: " + error + "\n");
  exitProgram(1);
}

// Row 43's word at start on who can reach the page, and the token, from where.
std::string webOpenNotice(const Configuration& config) {
  std::optional<WebAddress> address = parseWebAddress(config.trackWeb);
  if (!address || !reachableFromTheNetwork(*address)) return {};
  const std::string open = "TRACKWEB " + config.trackWeb + " is open to the network";
  if (config.trackWebToken.empty()) return open + ": anyone on it can read the page";
  if (!config.trackWebPlainToken) return open + " to read; controls on loopback only";
  return open + "; its token goes in plain HTTP";
}

// What the current system's ID files say of a call's target.
RecordTarget recordTargetOf(TrunkSys* system, TargetKind kind, std::uint32_t id) {
  if (!system) return {};
  RecordTarget target;
  if (kind == 'P') {
    patchedGroups* patch = system->patches().find(id);
    if (!patch) return {};
    target.flagged = patch->recorded;
    patch->members.forEach([&](designation* group) { target.patchedGroups.push_back(group->id); });
    return target;
  }
  designation* record = kind == 'I' ? system->radios().find(id) : system->groups().find(id);
  target.flagged = record && record->recorded;
  return target;
}

std::unique_ptr<UploadOutput> openUploads(const Configuration& config) {
  CallUploaderOptions options;
  options.servers = config.callServers;
  options.recordFolder = config.trackRecord;
  options.http.caFile = config.uploadCaFile;
  return std::make_unique<UploadOutput>(std::make_unique<CallUploader>(std::move(options)));
}

std::unique_ptr<CallRecorder> openRecorder(const Configuration& config, TargetLookup lookup) {
  if (config.recording.files.format == RecordingFormat::m4a && !ffmpegInstalled()) {
    refuseSetting("TRACKRECORDFORMAT=m4a needs ffmpeg, which is not installed here (apt install ffmpeg); "
                  "opus, wav and flac need nothing else");
  }
  std::error_code error;
  std::filesystem::create_directories(config.trackRecord, error);
  if (error || ::access(config.trackRecord.c_str(), W_OK) != 0) {
    refuseSetting("TRACKRECORD=" + config.trackRecord + ": the folder cannot be written");
  }
  return std::make_unique<CallRecorder>(config.recording, std::move(lookup));
}

EventFanOut openEventOutputs(const Configuration& config, EventFanOut events, WebServer*& webServer,
                             CallRecorder*& recorder, TargetLookup lookup, CallUploader*& uploader) {
  if (!config.trackRecord.empty()) {
    std::unique_ptr<CallRecorder> opened = openRecorder(config, std::move(lookup));
    recorder = opened.get();
    events.add(std::move(opened));
  }
  if (!config.trackEvents.empty()) {
    LineOutputOptions options;
    options.audioOnStandardInput = inputOnStandardInput(config);
    options.screenOnStandardOutput = true;
    LineOutputOpened opened = openLineOutput(config.trackEvents, options);
    if (!opened.writer) refuseSetting(opened.error);
    events.add(std::make_unique<LinesOutput>(std::move(opened.writer), "TRACKEVENTS"));
  }
  if (!config.mqtt.target.empty()) {
    MqttOutputOpened opened = openMqttOutput(config.mqtt);
    if (!opened.output) refuseSetting(opened.error);
    events.add(std::move(opened.output));
  }
  std::shared_ptr<HistoryPlace> history;
  if (config.history) {
    auto output = std::make_unique<CallHistory>("");
    history = output->place();
    events.add(std::move(output));
  }
  if (!config.trackWeb.empty()) {
    WebServerOptions options;
    options.hostNames = parseWebHostNames(config.trackWebHosts);
    options.token = config.trackWebToken;
    options.tokenOverPlainHttp = config.trackWebPlainToken;
    options.commandWaiting = [] { sampleWakeSignal().notify(); };
    if (!config.trackRecord.empty()) {
      options.recordingsFolder = config.trackRecord;
      options.recordingList = [folder = config.trackRecord](std::string_view day) {
        return recordingListJson(folder, day);
      };
    }
    WebServerOpened opened = openWebServer(config.trackWeb, "TRACKWEB", options);
    if (!opened.server) refuseSetting(opened.error);
    webServer = opened.server.get();
    if (history) HistoryPages::addTo(*webServer, std::make_shared<HistoryPages>(history));
    std::string openNotice = webOpenNotice(config);
    if (!openNotice.empty()) postNotice(openNotice);
    events.add(std::make_unique<WebOutput>(std::move(opened.server), openNotice));
  }
  if (!config.callServers.empty()) {
    std::unique_ptr<UploadOutput> uploads = openUploads(config);
    uploader = &uploads->uploader();
    events.add(std::move(uploads));
  }
  return events;
}

// The followed receiver's audio goes to the recorder; without recording it is not read.
std::unique_ptr<VoiceAudioFeed> openVoiceFeed(const Configuration& config, CallRecorder* recorder) {
  if (config.voiceAudio.empty() || !recorder) return nullptr;
  if (config.voiceAudio == "-" && config.slicerAudio == "-") {
    refuseSetting("TRACKVOICEAUDIO and TRACKSLICERAUDIO cannot both be standard input");
  }
  VoiceAudioOpened opened = openVoiceAudio(config.voiceAudio);
  if (!opened.source) refuseSetting(opened.error);
  return std::make_unique<VoiceAudioFeed>(std::move(opened.source), [recorder](std::span<const std::int16_t> samples) {
    recorder->followedAudio(samples);
  });
}

// Every call on a channel inside the span is recorded from the IQ, after the
// recorder has seen its start (the recorder is the earlier output).
std::unique_ptr<IqCallRecording> recordCallsOfSpan(IqAudioSource& iq, CallRecorder& recorder) {
  return std::make_unique<IqCallRecording>(
      iq.blocks(), iq.span(),
      [&recorder](std::uint16_t channel, std::span<const std::int16_t> samples) { recorder.audio(channel, samples); },
      [&iq] { return iq.afc().errorHz; });
}

// TRACKSCAN=IQ: a demodulator joins the IQ blocks and plays to TRACKIQAUDIO.
std::unique_ptr<IqReceiver> openIqReceiver(const Configuration& config, IqAudioSource* iq) {
  const ReceiverModel* model = chooseScanner(config.trackScanSet ? config.trackScan.c_str() : nullptr, 0).model;
  if (!model || !model->insideIq || !iq) return nullptr;
  SampleOutputOpened opened = openSampleOutput(config.iqAudio, "TRACKIQAUDIO");
  if (!opened.output) refuseSetting(opened.error);
  auto receiver =
      std::make_unique<IqReceiver>(iq->span(), [iq] { return iq->afc().errorPpm; }, std::move(opened.output));
  iq->blocks().add(receiver.get());
  return receiver;
}

// With audio on standard input the keys come from the terminal itself.
int keyboardDescriptor(const Configuration& config) {
  if (config.headless || !inputOnStandardInput(config)) return STDIN_FILENO;
  int tty = ::open("/dev/tty", O_RDONLY | O_CLOEXEC);
  if (tty < 0) {
    console().write("zembrix: audio on standard input needs a terminal for the keys (/dev/tty)\n");
    exitProgram(1);
  }
  readConsoleFrom(tty);
  return tty;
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
  // A reader or a peer that went away fails a write; it never ends the program.
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace

void Tracker::setUpScreen() {
  TextScreen& display = screen();
  int rows = display.setVideoMode(layout::screenRows);
  if (rows < 0 && !terminal_.hasTerminal()) {
    console().writeError("zembrix: no terminal for the screen; set TRACKSCREEN=none to run without one\n");
    exitProgram(1);
  }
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

Tracker::Tracker(const std::string& programPath)
    : config_(startConfiguration(programPath)),
      startNs_(steadyClock_.nanoseconds()),
      startTime_(std::time(nullptr)),
      audioFeed_(programCapture(), settings().pinMask, startNs_),
      audioLine_(openSlicerAudio(config_, startNs_, steadyClock_, iq_)),
      audio_(audioLine_.get()),
      events_(openEventOutputs(config_,
                               EventFanOut([this] { return unixMs(); },
                                           [this] { return follower_.dispatcher().currentSiteId().value_or(0); }),
                               webServer_, recorder_,
                               [this](TargetKind kind, std::uint32_t id) {
                                 return recordTargetOf(currentSystem(), kind, id);
                               },
                               uploader_)),
      voiceFeed_(openVoiceFeed(config_, recorder_)),
      programClock_(audio_ ? static_cast<Clock&>(audio_->sampleClock()) : steadyClock_),
      dayClock_(timeOfDayClock(audio_, steadyClock_)),
      pc_(programClock_, [this](int comNumber) { return openLine(comNumber); }),
      keysFrom_(keyboardDescriptor(config_)),
      terminal_(keysFrom_, STDOUT_FILENO),
      headless_([this] { return unixMs(); }, STDERR_FILENO),
      display_(config_.headless ? static_cast<ScreenBackend&>(headless_) : terminal_),
      keyboard_(config_.headless ? static_cast<Keyboard&>(headless_) : terminal_),
      service_(steadyClock_),
      follower_(config_.maskMode,
                SystemFollower::Links{[] { return scannerObject; }, "",
                                      [this] { return static_cast<std::uint32_t>(loop_.now()); },
                                      [this] { return unixMs(); },
                                      [this] {
                                        if (menus_) menus_->systemReplaced();
                                      },
                                      [this] {
                                        if (menus_) menus_->refreshHelpBar();
                                      }},
                config_.addressingMode),
      decoder_(settings().bitRate, [this](const ControlMessage& message) { follower_.accept(message); },
               config_.maskMode),
      loop_(keyboard_, loopStages()) {
  if (!events_.empty()) follower_.sendEventsTo(&events_);
  if (recorder_) {
    recorder_->publishTo(&events_);
    recorder_->onRecorded([this](const RecordedCall& call) { uploadRecordedCall(call); });
  }
  if (recorder_ && iq_) events_.add(recordCallsOfSpan(*iq_, *recorder_));
  // From here on the terminal is ours to give back, whichever way the program ends.
  installSignalHandlers();
  machine() = Machine{&pc_, &pc_, &pc_};
  decoder_.setCorrecting(config_.correct);
  decoder_.onPolarityFlip([this](bool inverted) { statusLine_.showSlicerPolarity(inverted); });
  pc_.onTone([this](double hz) {
    if (hz > 0 && !config_.headless) terminal_.bell();
  });
  screen().attachBackend(&display_);
  setUpScreen();
  iqReceiver_ = openIqReceiver(config_, iq_);
  setUpPorts(config_, iqReceiver_.get());
  menus_ = std::make_unique<KeyboardMenus>(MenuLinks{keyboard_, [this] { return currentSystem(); }, scannerObject});
  if (webServer_) webControls_ = std::make_unique<WebControls>(*menus_, [this] { return currentSystem(); });
  registerExitHandler(this);
  pcPort::programEdgeTimer();
}

void Tracker::run() {
  loop_.enter(scannerObject != nullptr);
  if (audio_) {
    // The audio waits for the main loop to make room, so a burst of edges is never overwritten.
    audio_->waitForRoomIn(&programCapture().room());
    audio_->watchModemInputs(&audioFeed_);
    audio_->startPumping();
  }
  service_.ready();
  loop_.run();
}

void Tracker::stopInput() {
  service_.stopping();
  if (audio_) audio_->stopPumping();
  if (iqReceiver_) iq_->blocks().remove(iqReceiver_.get());
  if (voiceFeed_) voiceFeed_->stop();
  if (iq_) iq_->stop();
}

void Tracker::destroySystem() {
  follower_.destroySystem();
  // The calls the system's end closed are written and told before the outputs go.
  if (recorder_) recorder_->closeAll();
  // The lines still queued are written before the program ends, each output
  // waiting a bounded time for its reader; nothing tells events after this.
  uploader_ = nullptr;
  exitNotices_ = events_.close();
}

void Tracker::uploadRecordedCall(const RecordedCall& call) {
  if (uploader_) uploader_->upload(call);
}

// The time of day on the same clock as `now`, to the millisecond.
std::int64_t Tracker::unixMs() {
  return std::int64_t{startTime_} * 1000 + (dayClock_.nanoseconds() - startNs_) / 1'000'000;
}

TrunkSys* Tracker::currentSystem() const { return follower_.system(); }

std::unique_ptr<SerialLine> Tracker::openLine(int comNumber) {
  // Looked for in real time: a recording's clock stops at its end, a pausing sender's with it.
  auto openTty = [this](int com) { return openComTty(com, config_, programClock_, steadyClock_); };
  const PortUse use = portUseOf(comNumber, config_);
  if (!audio_ || !use.slicerPin) return use.slicerPin || use.receiverBytes ? openTty(comNumber) : nullptr;
  // The audio's changes reach the capture without the port, whose own modem
  // inputs are then none; a receiver on the same port still gets its bytes
  // through the port's device.
  std::unique_ptr<SerialLine> data;
  if (use.receiverBytes) data = openTty(comNumber);
  if (!data) data = std::make_unique<NoLine>();
  return std::make_unique<CombinedLine>(std::move(data), std::make_unique<NoLine>());
}

MainLoopStages Tracker::loopStages() {
  MainLoopStages stages;
  stages.processSample = [this](EdgeSample sample) { decoder_.processSample(sample); };
  stages.inSync = [this] { return decoder_.inSync(); };
  stages.timeOfDay = timeOfDayFrom(dayClock_, startNs_, startTime_);
  stages.periodicRefresh = [this] { refreshStatus(); };
  stages.inputEnded = [this] { return inputEnded(); };
  stages.finishInput = [this] {
    decoder_.finish();
    follower_.flush();
    // A recording damaged part way: what came before is shown, and the operator is told why it stopped.
    if (std::string error = audio_ ? audio_->readError() : std::string(); !error.empty()) postNotice(error);
  };
  stages.handleKey = [this](int key) { menus_->pollKeyboard(key); };
  stages.remoteCommands = [this] { return webControls_ && webControls_->serve(*webServer_); };
  stages.serviceDevices = [this] { pc_.serviceLines(); };
  stages.keepAlive = [this] { service_.alive(); };
  stages.createSystem = [this] {
    menus_->showHelpBar(true);
    follower_.startPlaceholder();
  };
  return stages;
}

bool Tracker::inputEnded() const { return audio_ && audio_->ended(); }

// Samples the ring had no room for, and samples the input itself lost before
// they were read (a sound card's overrun, datagrams a socket dropped).
std::uint32_t Tracker::dataLost() const {
  return loop_.dataLost() + static_cast<std::uint32_t>(audio_ ? audio_->captureOverruns() : 0);
}

void Tracker::refreshStatus() {
  follower_.refreshSystem();
  TrunkSys* system = currentSystem();
  std::string description = system ? system->description() : std::string();
  DecoderStatusInputs status;
  status.now = loop_.now();
  const DecoderStateFigures figures = follower_.decoderState();
  status.goodMessages = figures.goodMessages;
  status.badMessages = figures.badMessages;
  status.description = system ? description.c_str() : nullptr;
  status.dataLost = dataLost();
  status.inputEnded = inputEnded();
  status.mask = figures.mask;
  status.maskDecided = figures.maskDecided;
  status.extendedAddressing = figures.extendedAddressing;
  status.addressingDecided = figures.addressingDecided;
  status.correcting = decoder_.correcting();
  statusLine_.showDecoderStatus(settings().scanTypeEnv, status);
  noteMissedModemChanges();
  noteCaptureOverruns();
  noteFrequencyControl();
  if (!events_.empty()) publishDecoderState();
  repeatLinksDown(scannerObject, events_);
}

void Tracker::publishDecoderState() {
  DecoderStateFigures figures = follower_.decoderState();
  figures.dataLost = dataLost();
  figures.correcting = decoder_.correcting();
  figures.frames = decoder_.framesAccepted();
  if (scannerObject) figures.receiverLinkUp = scannerObject->linkDownNotice().empty();
  if (iq_) {
    const AfcFigures afc = iq_->afc();
    figures.frequencyMeasured = afc.measured;
    figures.frequencyErrorHz = afc.errorHz;
    figures.frequencyErrorPpm = afc.errorPpm;
  }
  events_.addDropsTo(figures);
  events_.publish(decoderStateEvent(figures));
  // An output too slow for the events loses some; the operator is told how many.
  for (const std::string& notice : events_.newDropNotices()) postNotice(notice);
  for (const std::string& notice : events_.takeOutputNotices()) postNotice(notice);
}

// The kernel's count of modem-status changes it could not report is another
// kind of loss than a pass that stopped draining, so it gets a line of its own.
void Tracker::noteMissedModemChanges() {
  std::uint64_t missed = pc_.missedModemChanges();
  if (missed == missedModemChangesShown_) return;
  missedModemChangesShown_ = missed;
  postNotice("Slicer port missed " + std::to_string(missed) + " modem-status changes");
}

// A sound card whose buffer overran, or a socket that dropped datagrams, lost
// samples the ring's own count does not see.
void Tracker::noteCaptureOverruns() {
  std::uint64_t overruns = audio_ ? audio_->captureOverruns() : 0;
  if (overruns == captureOverrunsShown_) return;
  captureOverrunsShown_ = overruns;
  postNotice("Audio capture overran " + std::to_string(overruns) + " times: samples lost");
}

// The control channel's frequency error tells the operator the dongle's ppm
// correction: said on row 43 when it is first measured and when it moves.
void Tracker::noteFrequencyControl() {
  if (!iq_) return;
  const AfcFigures afc = iq_->afc();
  if (!afc.measured) return;
  if (afcShown_ && std::abs(afc.errorHz - *afcShown_) < afcShownStepHz) return;
  afcShown_ = afc.errorHz;
  postNotice(frequencyControlNotice(afc.errorHz, afc.errorPpm));
}

}  // namespace zembrix
