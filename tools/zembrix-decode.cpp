// Decodes EDACS control-channel audio and writes one JSON line per message;
// with --system it also follows the system into its ID and system files.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "events/event_outputs.h"
#include "events/event_targets.h"
#include "events/mqtt_output.h"
#include "history/call_history.h"
#include "iq/iq_input.h"
#include "iq/sigmf_meta.h"
#include "pipeline/audio_decoding.h"
#include "pipeline/message_line.h"
#include "pipeline/recording_follower.h"
#include "platform/devices/audio_source.h"
#include "platform/common/settings.h"
#include "platform/net/line_output.h"
#include "platform/pc/fatal.h"
#include "platform/pc/text_screen.h"

namespace {

using namespace zembrix;

constexpr const char* usageText =
    "usage: zembrix-decode [-r 4800|9600] [--rate N] [--invert] [--esk auto|1|0] [--ea auto|1|0]\n"
    "                      [--correct]\n"
    "                      [--iq cu8|cs16|cf32 --rate N [--center MHZ] [--control MHZ] [--gain DB]]\n"
    "                      [--system DIR [--events TARGET] [--screen FILE]\n"
    "                       [--mqtt HOST[:PORT] [--mqtt-topic PREFIX]]] INPUT\n"
    "  INPUT  a sound file, - for raw signed 16-bit mono on standard input,\n"
    "         udp:[addr:]port for the same as datagrams, or alsa:DEVICE\n"
    "  -r     control-channel bit rate (default 9600)\n"
    "  --iq FORMAT  INPUT is complex baseband (a file, - or rtl_tcp:host:port), not audio:\n"
    "         pairs of unsigned bytes (cu8), signed 16-bit words (cs16) or floats (cf32);\n"
    "         --rate is then its samples per second, --center its centre frequency in MHz\n"
    "         and --control the control channel's (default: the centre); --gain sets an\n"
    "         rtl_tcp server's tuner gain (default: automatic). A .sigmf-data file with\n"
    "         its .sigmf-meta beside it needs none of them\n"
    "  --rate samples per second of raw input (default 48000)\n"
    "  --esk  message mask: 1 ESK, 0 none, auto from the site messages (default TRACKESK, else auto)\n"
    "  --ea   addressing, with --system: 1 extended (EA), 0 standard, auto from the site messages\n"
    "         (default TRACKEA, else auto)\n"
    "  --correct  correction mode (also TRACKCORRECT=1): the three copies weighed by how sure\n"
    "         each bit is, and one wrong bit of a message put right\n"
    "  --system DIR  also follow the system as the tracker does, without its screen: the\n"
    "         site's ID files and system file are read from DIR and written back there\n"
    "         at the end, its page log is added to there, and a line sums up the\n"
    "         system: its ID, channels, groups, radios, patches and the messages it handled;\n"
    "         its calls, affiliations and patch changes are added to the call history\n"
    "         SYSTEMCalls.sqlite there (TRACKHISTORY=0: not)\n"
    "  --events TARGET  with --system: the system's events as JSON lines to a file\n"
    "         (appended), - (standard output, instead of the message lines) or udp:host:port\n"
    "  --screen FILE  with --system: the tracker's screen at the end of the input, as text,\n"
    "         one line a row\n"
    "  --mqtt HOST[:PORT]  with --system: the same events published to that MQTT broker\n"
    "         (port 1883 by default) under PREFIX/SYSTEM/KIND; TRACKMQTTUSER and\n"
    "         TRACKMQTTPASSWORD give a login, TRACKMQTTCAFILE (TRACKMQTTCERT,\n"
    "         TRACKMQTTKEY) TLS\n"
    "  --mqtt-topic PREFIX  the topics' first levels (default zembrix)\n";

[[noreturn]] void usage(const char* problem) {
  if (problem) std::fprintf(stderr, "zembrix-decode: %s\n", problem);
  std::fputs(usageText, stderr);
  std::exit(2);
}

struct ToolOptions {
  AudioDecodeOptions decode;
  AddressingMode addressing = AddressingMode::automatic;
  std::optional<IqInputOptions> iq;  // set when the input is IQ
  std::string systemFolder;  // empty: no system is followed
  std::string events;        // empty: no events
  std::string screenFile;    // empty: the screen is not written
  MqttSettings mqtt;         // no target: no broker
};

ToolOptions parseArguments(int argc, char** argv) {
  ToolOptions tool;
  auto iq = [&tool]() -> IqInputOptions& {
    if (!tool.iq) tool.iq.emplace();
    return *tool.iq;
  };
  AudioDecodeOptions& options = tool.decode;
  const char* esk = std::getenv("TRACKESK");
  if (esk && *esk) {
    auto mode = parseMaskMode(esk);
    if (!mode) usage("TRACKESK is 1, 0 or auto");
    options.maskMode = *mode;
  }
  if (const char* ea = std::getenv("TRACKEA"); ea && *ea) {
    auto mode = parseAddressingMode(ea);
    if (!mode) usage("TRACKEA is 1, 0 or auto");
    tool.addressing = *mode;
  }
  if (const char* correct = std::getenv("TRACKCORRECT")) options.correct = correct[0] == '1';
  bool rateGiven = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto value = [&]() -> std::string_view {
      if (i + 1 >= argc) usage("an option lacks its value");
      return argv[++i];
    };
    if (arg == "-r") {
      std::string_view rate = value();
      if (rate != "4800" && rate != "9600") usage("-r is 4800 or 9600");
      options.bitRate = rate == "4800" ? 4800 : 9600;
    } else if (arg == "--rate") {
      auto rate = parseSampleRate(value());
      if (!rate) usage("--rate is a whole number of samples per second");
      options.rawRateHz = *rate;
      rateGiven = true;
    } else if (arg == "--iq") {
      auto format = parseIqFormat(value());
      if (!format) usage("--iq is cu8, cs16 or cf32");
      iq().format = *format;
    } else if (arg == "--center") {
      iq().centreHz = parseMegahertz(std::string(value())).value_or(0);
      if (iq().centreHz == 0) usage("--center is a frequency in MHz");
    } else if (arg == "--control") {
      iq().controlHz = parseMegahertz(std::string(value())).value_or(0);
      if (iq().controlHz == 0) usage("--control is a frequency in MHz");
    } else if (arg == "--gain") {
      iq().gainDb = parseGainDb(std::string(value()));
      if (!iq().gainDb) usage("--gain is the tuner gain in dB, 0 to 100");
    } else if (arg == "--correct") {
      options.correct = true;
    } else if (arg == "--invert") {
      options.invert = true;
    } else if (arg == "--esk") {
      auto mode = parseMaskMode(value());
      if (!mode) usage("--esk is auto, 1 or 0");
      options.maskMode = *mode;
    } else if (arg == "--ea") {
      auto mode = parseAddressingMode(value());
      if (!mode) usage("--ea is auto, 1 or 0");
      tool.addressing = *mode;
    } else if (arg == "--system") {
      tool.systemFolder = std::string(value());
      if (!std::filesystem::is_directory(tool.systemFolder)) usage("--system names a folder that exists");
    } else if (arg == "--events") {
      tool.events = std::string(value());
    } else if (arg == "--screen") {
      tool.screenFile = std::string(value());
    } else if (arg == "--mqtt") {
      tool.mqtt.target = std::string(value());
    } else if (arg == "--mqtt-topic") {
      tool.mqtt.topicPrefix = std::string(value());
    } else if (arg == "-h" || arg == "--help") {
      usage(nullptr);
    } else if (arg.size() > 1 && arg[0] == '-' && options.input.empty()) {
      usage("unknown option");
    } else if (options.input.empty()) {
      options.input = std::string(arg);
    } else {
      usage("only one input");
    }
  }
  if (options.input.empty()) usage("no input");
  if (!sigmfMetaPathFor(options.input).empty()) iq();
  if (tool.iq) {
    tool.iq->input = options.input;
    tool.iq->sampleRateHz = rateGiven ? options.rawRateHz : 0;
  }
  if (!tool.events.empty() && tool.systemFolder.empty()) usage("--events needs --system");
  if (!tool.screenFile.empty() && tool.systemFolder.empty()) usage("--screen needs --system");
  if (!tool.mqtt.target.empty() && tool.systemFolder.empty()) usage("--mqtt needs --system");
  if (const char* user = std::getenv("TRACKMQTTUSER")) tool.mqtt.login.user = user;
  if (const char* password = std::getenv("TRACKMQTTPASSWORD")) tool.mqtt.login.password = password;
  if (const char* caFile = std::getenv("TRACKMQTTCAFILE")) tool.mqtt.tls.caFile = caFile;
  if (const char* certFile = std::getenv("TRACKMQTTCERT")) tool.mqtt.tls.certFile = certFile;
  if (const char* keyFile = std::getenv("TRACKMQTTKEY")) tool.mqtt.tls.keyFile = keyFile;
  return tool;
}

// A recording's lines go out many at a time, since writing each was a good part
// of decoding one. A live input's go through stdio each as it is decoded, and so
// do a followed system's, where an error in a file ends the tool on the way.
class MessagePrinter {
 public:
  explicit MessagePrinter(bool manyAtATime) : heldBytes_(manyAtATime ? 32768 : 0) {}

  void print(const TimedMessage& timed) {
    appendMessageLine(lines_, timed);
    if (lines_.size() >= heldBytes_) flush();
  }
  void flush() {
    std::fwrite(lines_.data(), 1, lines_.size(), stdout);
    lines_.clear();
  }

 private:
  std::size_t heldBytes_;
  std::string lines_;
};

// The two settings that silence a good signal when wrong.
void printNoFrameHint(const AudioDecodeOptions& options, double sampleRateHz) {
  std::fprintf(stderr,
               "zembrix-decode: no frame found in %s: check the sample rate (%.0f Hz, %s) and the bit rate "
               "(%d bit/s, -r sets it)\n",
               options.input.c_str(), sampleRateHz, takesRawRate(options.input) ? "--rate sets it" : "from the file",
               options.bitRate);
}

void printSystemSummary(const FollowedSystemSummary& system, const std::string& folder) {
  std::string channels;
  for (std::uint16_t channel : system.channels) {
    channels += " " + std::to_string(channel);
    if (system.controlChannel == channel) channels += " (control)";
  }
  std::fprintf(stderr,
               "system %04x (%s%s%s) \"%s\": channels%s, groups %zu, radios %zu, patches %zu, messages handled %u%s, "
               "files in %s\n",
               static_cast<unsigned>(system.systemId), system.description.c_str(),
               system.extendedAddressing ? ", EA" : "", system.siteConfirmed ? "" : ", no site confirmed",
               system.title.c_str(), channels.empty() ? " none" : channels.c_str(), system.groups, system.radios,
               system.patches, static_cast<unsigned>(system.messagesHandled),
               system.unplacedMessages ? (", not placed " + std::to_string(system.unplacedMessages)).c_str() : "",
               folder.c_str());
}

// Every row of the grid, as the last refresh left it.
bool writeScreen(const std::string& fileName) {
  std::FILE* file = std::fopen(fileName.c_str(), "w");
  if (!file) return false;
  for (int row = 1; row <= TextScreen::maxRows; ++row) std::fprintf(file, "%s\n", screen().rowText(row).c_str());
  return std::fclose(file) == 0;
}

// A recording is read faster than it was made: the broker is waited for, at
// the start and whenever too many messages are on their way, rather than
// losing events. A broker that is away when the tool starts is an error.
std::unique_ptr<MqttOutput> openBroker(const MqttSettings& settings) {
  constexpr int connectTimeoutMs = 10000;
  MqttOutputOpened opened = openMqttOutput(settings, {"--mqtt", "--mqtt-topic"});
  if (!opened.output) {
    std::fprintf(stderr, "zembrix-decode: %s\n", opened.error.c_str());
    return nullptr;
  }
  MqttPublisher& publisher = opened.output->publisher();
  if (!publisher.waitForAnswer(connectTimeoutMs)) {
    std::vector<std::string> why = publisher.takeStateNotices();
    std::fprintf(stderr, "zembrix-decode: %s\n",
                 why.empty() ? ("--mqtt: no answer from " + settings.target).c_str() : why.front().c_str());
    return nullptr;
  }
  publisher.setWhenFull(MqttPublisher::WhenFull::wait);
  return std::move(opened.output);
}

// What the frequency control found: the dongle's error as its ppm correction shows it.
void printFrequencyControl(const AfcFigures& afc) {
  if (!afc.measured) return;
  std::fprintf(stderr, "control channel found %+.0f Hz from its frequency (%+.2f ppm)\n", afc.errorHz, afc.errorPpm);
}

}  // namespace

int main(int argc, char** argv) {
  reportFatalsAsTool("zembrix-decode");
  const ToolOptions tool = parseArguments(argc, argv);
  const AudioDecodeOptions& options = tool.decode;
  std::unique_ptr<QueuedLineWriter> eventLines;
  if (!tool.events.empty()) {
    LineOutputOptions lineOptions;
    lineOptions.settingName = "--events";
    lineOptions.audioOnStandardInput = options.input == "-";
    lineOptions.audioSetting = "INPUT -";
    // A recording's event log is made whole, however long its reader takes.
    lineOptions.flushTime = LineOutputOptions::waitForever;
    LineOutputOpened opened = openLineOutput(tool.events, lineOptions);
    if (!opened.writer) {
      std::fprintf(stderr, "zembrix-decode: %s\n", opened.error.c_str());
      return 1;
    }
    eventLines = std::move(opened.writer);
    // Read as fast as it goes, a recording waits for its output rather than losing events.
    eventLines->setWhenFull(QueuedLineWriter::WhenFull::wait);
  }
  std::unique_ptr<MqttOutput> broker;
  if (!tool.mqtt.target.empty() && !(broker = openBroker(tool.mqtt))) return 1;
  const bool printMessages = tool.events != "-";
  std::optional<RecordingFollower> follower;
  MessagePrinter printer(!tool.iq && !takesRawRate(options.input) && tool.systemFolder.empty());
  auto sink = [&follower, &printer, printMessages](const TimedMessage& timed) {
    if (printMessages) printer.print(timed);
    if (follower) follower->accept(timed);
  };
  SteadyClock reconnectClock;
  IqAudioSource* iqSource = nullptr;
  std::unique_ptr<AudioDecodeSession> opened;
  if (tool.iq) {
    IqInputOpened iq = openIqInput(*tool.iq, reconnectClock);
    if (!iq.source) {
      std::fprintf(stderr, "zembrix-decode: %s\n", iq.error.c_str());
      return 1;
    }
    iqSource = iq.source.get();
    opened = std::make_unique<AudioDecodeSession>(std::move(iq.source), options, sink);
  } else {
    opened = std::make_unique<AudioDecodeSession>(options, sink);
  }
  AudioDecodeSession& session = *opened;
  if (!session.error().empty()) {
    std::fprintf(stderr, "zembrix-decode: %s\n", session.error().c_str());
    return 1;
  }
  // The followed system times calls in messages and names the decoder by the bit rate.
  settings().setBitRate(options.bitRate);
  if (!tool.systemFolder.empty()) {
    follower.emplace(tool.systemFolder, options.maskMode, static_cast<std::uint32_t>(std::time(nullptr)),
                     tool.addressing);
  }
  std::optional<EventFanOut> events;
  CallHistory* callHistory = nullptr;  // among the outputs
  const char* historySetting = std::getenv("TRACKHISTORY");
  const bool history = follower && !(historySetting && historySetting[0] == '0');
  if (follower && (eventLines || broker || history)) {
    RecordingFollower& followed = *follower;
    events.emplace([&followed] { return followed.nowMs(); },
                   [&followed] { return followed.dispatcher().currentSiteId().value_or(0); });
    if (eventLines) events->add(std::make_unique<LinesOutput>(std::move(eventLines), "--events"));
    if (broker) events->add(std::move(broker));
    // Read faster than it was made, a recording waits for the disk rather than losing calls.
    if (history) {
      auto output = std::make_unique<CallHistory>(tool.systemFolder, CallHistory::defaultCapacity,
                                                  CallHistory::WhenFull::wait);
      callHistory = output.get();
      events->add(std::move(output));
    }
    follower->sendEventsTo(&*events, [&events, &options, &session](DecoderStateFigures& figures) {
      figures.correcting = options.correct;
      figures.frames = session.frames();
      events->addDropsTo(figures);
    });
  }
  session.run();
  printer.flush();
  std::fflush(stdout);
  if (session.frames() == 0) printNoFrameHint(options, session.sampleRateHz());
  const ControlChannelDecoder& decoder = session.decoder();
  std::string mask = decoder.maskDecided() ? std::string(maskName(decoder.mask())) : "undecided";
  std::string corrected =
      decoder.correcting() ? ", corrected " + std::to_string(decoder.correctedMessages()) : std::string();
  std::fprintf(stderr, "frames %u, messages %u, good %u, bad %u%s, data lost %u, mask %s\n", session.frames(),
               session.messages(), session.goodMessages(), session.badMessages(), corrected.c_str(),
               session.dataLost(), mask.c_str());
  if (iqSource) printFrequencyControl(iqSource->afc());
  if (follower) {
    const std::optional<FollowedSystemSummary> system = follower->summary();
    if (!tool.screenFile.empty() && !writeScreen(tool.screenFile))
      std::fprintf(stderr, "zembrix-decode: %s: cannot write the screen: %s\n", tool.screenFile.c_str(),
                   std::strerror(errno));
    follower->finish();
    if (system) printSystemSummary(*system, tool.systemFolder);
  }
  if (events) {
    DecoderStateFigures drops;
    events->addDropsTo(drops);
    const std::uint64_t dropped = drops.eventsDropped;
    // What the history still holds is written first, so a disk that filled up on the way is told.
    if (callHistory) callHistory->finish();
    for (const std::string& notice : events->takeOutputNotices())
      std::fprintf(stderr, "zembrix-decode: %s\n", notice.c_str());
    events->close();
    if (dropped) std::fprintf(stderr, "zembrix-decode: %llu events dropped: the output was too slow\n",
                              static_cast<unsigned long long>(dropped));
    for (const auto& other : drops.otherDrops)
      if (other.dropped && std::strcmp(other.field, historyDroppedField) != 0)
        std::fprintf(stderr, "zembrix-decode: %llu events not published: the broker went away\n",
                     static_cast<unsigned long long>(other.dropped));
  }
  if (const unsigned long long bad = session.badSamples())
    std::fprintf(stderr, "zembrix-decode: %llu bad samples (not numbers, or beyond %g) replaced by the sample before\n",
                 bad, static_cast<double>(AudioSlicer::badSampleLimit));
  // What was decoded up to the damage is out; the exit code says the input was not whole.
  if (const std::string readError = session.readError(); !readError.empty()) {
    std::fprintf(stderr, "zembrix-decode: %s\n", readError.c_str());
    return 1;
  }
  return 0;
}
