#include "pipeline/config.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <memory>
#include <optional>
#include <string_view>

#include "ids/afs.h"
#include "platform/common/settings.h"
#include "platform/devices/audio_source.h"
#include "platform/pc/console.h"
#include "platform/pc/fatal.h"
#include "scanner/scanner_models.h"

namespace zembrix {
namespace {

constexpr int trackEnvLineLength = 511;
constexpr std::size_t channelLabelSize = 13;  // 3 flags, the frequency text and its NUL
constexpr int badTrackEnvLineExit = 33;

// Set and not empty.
const char* valueOf(const char* key) {
  const char* value = std::getenv(key);
  return value && *value ? value : nullptr;
}

bool flag(const char* key) {
  const char* value = std::getenv(key);
  return value && value[0] == '1';
}

std::string upperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

int priority(const char* key, int defaultValue, const char* message) {
  const char* value = std::getenv(key);
  if (!value) return defaultValue;
  if (!std::isdigit(static_cast<unsigned char>(value[0]))) fatal(message);
  unsigned long number = std::strtoul(value, nullptr, 10);
  return number > 99 ? 99 : static_cast<int>(number);
}

// Up to six comma-separated numbers as "%hu,..." reads them, but whole: a
// 16-bit conversion would turn 65548 into 12. Returns how many were read.
int readColourNumbers(const char* text, unsigned long (&colour)[6]) {
  int parsed = 0;
  for (; parsed < 6; ++parsed) {
    if (parsed > 0 && *text++ != ',') break;
    char* end = nullptr;
    colour[parsed] = std::strtoul(text, &end, 10);  // out of range: the largest value
    if (end == text) break;
    text = end;
  }
  return parsed;
}

void readColours(Settings& s) {
  const char* value = std::getenv("TRACKCOLORS");
  if (!value) return;
  unsigned long colour[6];
  if (readColourNumbers(value, colour) < 6) fatal("TRACKCOLORS=... is 6 comma-separated numbers");
  for (unsigned long c : colour)
    if (c >= 32) fatal("colors are from 0 to 31");
  auto attribute = [&](int index) { return static_cast<std::uint16_t>(colour[index]); };
  s.backgroundColour = attribute(0);
  s.quietColour = attribute(1);
  s.normalColour = attribute(2);
  s.activeColour = attribute(3);
  s.warnColour = attribute(4);
  s.errorColour = attribute(5);
}

struct PinRow {
  const char* name;
  std::uint8_t mask;
  const char* hint;
};
constexpr PinRow pinTable[] = {{"CTS", 0x10, "wantCTS"}, {"DSR", 0x20, "wantDSR"}, {"DCD", 0x80, "wantDCD"}};

void readSlicer(Settings& s) {
  const char* pin = valueOf("TRACKSLICERPIN");
  s.pinMask = 0x10;
  s.pinHint = "WantCTS";
  for (const PinRow& row : pinTable) {
    if (pin && upperCase(pin) == row.name) {
      s.pinMask = row.mask;
      s.pinHint = row.hint;
    }
  }
  const char* mode = valueOf("TRACKSLICERMODE");
  s.invertSlicer = mode && upperCase(mode) == "INVERT";
}

// The token's own text never goes into a message.
void readWebToken(Configuration& config) {
  const char* token = valueOf("TRACKWEBTOKEN");
  const char* tokenFile = valueOf("TRACKWEBTOKENFILE");
  if (token && tokenFile) fatal("set TRACKWEBTOKEN or TRACKWEBTOKENFILE, not both");
  if (token) config.trackWebToken = token;
  if (tokenFile) {
    std::ifstream file(tokenFile);
    if (!file) fatal((std::string("TRACKWEBTOKENFILE=") + tokenFile + ": " + std::strerror(errno)).c_str());
    std::getline(file, config.trackWebToken);
    while (!config.trackWebToken.empty() && std::isspace(static_cast<unsigned char>(config.trackWebToken.back()))) {
      config.trackWebToken.pop_back();
    }
    if (config.trackWebToken.empty()) fatal((std::string("TRACKWEBTOKENFILE=") + tokenFile + ": holds no token").c_str());
  }
  if (const char* plain = valueOf("TRACKWEBPLAINTOKEN")) config.trackWebPlainToken = std::string_view(plain) == "1";
}

// A whole number of at least 0, or fatal naming the key.
std::uint64_t count(const char* key, const char* what) {
  const char* value = valueOf(key);
  if (!value) return 0;
  char* end = nullptr;
  unsigned long long number = std::strtoull(value, &end, 10);
  if (!std::isdigit(static_cast<unsigned char>(value[0])) || *end != '\0') {
    fatal((std::string(key) + "=" + value + ": should be " + what).c_str());
  }
  return number;
}

void readRecordingKeys(Configuration& config) {
  if (const char* folder = valueOf("TRACKRECORD")) config.trackRecord = folder;
  while (config.trackRecord.size() > 1 && config.trackRecord.back() == '/') config.trackRecord.pop_back();
  settings().recordingCalls = !config.trackRecord.empty();
  if (const char* voice = valueOf("TRACKVOICEAUDIO")) config.voiceAudio = voice;
  CallRecorderOptions& recording = config.recording;
  recording.files.folder = config.trackRecord;
  if (const char* format = valueOf("TRACKRECORDFORMAT")) {
    std::optional<RecordingFormat> parsed = parseRecordingFormat(format);
    if (!parsed) fatal("TRACKRECORDFORMAT should be opus, wav, flac or m4a");
    recording.files.format = *parsed;
  }
  if (const char* rate = valueOf("TRACKRECORDRATE")) {
    const std::string given = rate;
    auto known = std::ranges::find_if(recordingFileRatesHz, [&](int hz) { return std::to_string(hz) == given; });
    if (known == std::end(recordingFileRatesHz)) fatal("TRACKRECORDRATE should be 8000, 16000 or 48000");
    recording.files.fileRateHz = *known;
  }
  if (valueOf("TRACKRECORDMIN")) {
    recording.files.minSamples = count("TRACKRECORDMIN", "the seconds of the shortest call kept") * voiceFeedRateHz;
  }
  recording.joinMs = static_cast<std::int64_t>(count("TRACKRECORDJOIN", "seconds")) * 1000;
  recording.files.retentionDays = static_cast<int>(count("TRACKRECORDDAYS", "the days recordings are kept"));
  recording.files.retentionBytes = count("TRACKRECORDMB", "the megabytes recordings may take") * 1000 * 1000;
  if (const char* allow = std::getenv("TRACKRECORDALLOW")) recording.allow = allow;
  if (const char* deny = valueOf("TRACKRECORDDENY")) recording.deny = deny;
}

// A key is never part of a message: only the setting's name is.
void readCallServer(Configuration& config, CallServerApi api, const std::string& setting) {
  const char* url = valueOf(setting.c_str());
  if (!url) return;
  std::optional<HttpUrl> parsed = parseHttpUrl(url);
  // A login written into the address is not repeated.
  const std::string shown = std::string_view(url).find('@') == std::string_view::npos ? "=" + std::string(url) : "";
  if (!parsed) fatal(setting + shown + ": should be an http:// or https:// address, with the key in " + setting + "KEY");
  const char* key = valueOf((setting + "KEY").c_str());
  const char* system = valueOf((setting + "SYSTEM").c_str());
  if (!key) fatal(setting + " needs " + setting + "KEY, the API key the server gave you");
  if (!system) fatal(setting + " needs " + setting + "SYSTEM, the server's ID of the system");
  config.callServers.push_back({api, setting, *parsed, key, system});
}

void readUploadKeys(Configuration& config) {
  readCallServer(config, CallServerApi::rdioScanner, "TRACKRDIO");
  readCallServer(config, CallServerApi::openMhz, "TRACKOPENMHZ");
  readCallServer(config, CallServerApi::broadcastify, "TRACKBROADCASTIFY");
  if (const char* caFile = valueOf("TRACKUPLOADCAFILE")) config.uploadCaFile = caFile;
  if (!config.callServers.empty() && config.trackRecord.empty()) {
    fatal(config.callServers.front().setting + " needs TRACKRECORD: the calls it sends are the recorded ones");
  }
}

// A frequency setting in MHz; not set: 0.
double megahertzSetting(const char* key, const char* problem) {
  const char* value = valueOf(key);
  if (!value) return 0;
  std::optional<double> hz = parseMegahertz(value);
  if (!hz) fatal(problem);
  return *hz;
}

void readIqKeys(Configuration& config) {
  IqInputOptions& iq = config.iq;
  if (const char* input = valueOf("TRACKIQ")) iq.input = input;
  if (const char* format = valueOf("TRACKIQFORMAT")) {
    iq.format = parseIqFormat(format);
    if (!iq.format) fatal("TRACKIQFORMAT should be cu8, cs16 or cf32");
  }
  if (const char* rate = valueOf("TRACKIQRATE")) {
    std::optional<int> hz = parseSampleRate(rate);
    if (!hz) fatal("TRACKIQRATE should be the IQ samples per second");
    iq.sampleRateHz = *hz;
  }
  iq.centreHz = megahertzSetting("TRACKIQCENTER", "TRACKIQCENTER should be the IQ centre frequency in MHz");
  iq.controlHz = megahertzSetting("TRACKCONTROL", "TRACKCONTROL should be the control channel's frequency in MHz");
  if (const char* gain = valueOf("TRACKIQGAIN"); gain && upperCase(gain) != "AUTO") {
    iq.gainDb = parseGainDb(gain);
    if (!iq.gainDb) fatal("TRACKIQGAIN should be the tuner gain in dB (0 to 100) or auto");
  }
  if (!iq.input.empty() && !config.slicerAudio.empty()) fatal("set TRACKIQ or TRACKSLICERAUDIO, not both");
  if (const char* audio = valueOf("TRACKIQAUDIO")) config.iqAudio = audio;
  if (config.iqAudio == "-" && !config.headless)
    fatal("TRACKIQAUDIO=- would write the audio over the screen: set TRACKSCREEN=none, or play to alsa:, udp: or a file");
  if (upperCase(config.trackScan) == "IQ" && iq.input.empty())
    fatal("TRACKSCAN=IQ follows the calls inside the IQ input: set TRACKIQ too, or choose another receiver");
}

void readAudioKeys(Configuration& config) {
  if (const char* audio = valueOf("TRACKSLICERAUDIO")) config.slicerAudio = audio;
  if (const char* rate = valueOf("TRACKAUDIORATE")) {
    std::optional<int> hz = parseSampleRate(rate);
    if (!hz) fatal("TRACKAUDIORATE should be the samples per second of raw audio");
    config.audioRateHz = *hz;
  }
  if (const char* esk = valueOf("TRACKESK")) {
    std::optional<MaskMode> mode = parseMaskMode(esk);
    if (!mode) fatal("TRACKESK should be 1, 0 or auto");
    config.maskMode = *mode;
  }
  if (const char* ea = valueOf("TRACKEA")) {
    std::optional<AddressingMode> mode = parseAddressingMode(ea);
    if (!mode) fatal("TRACKEA should be 1, 0 or auto");
    config.addressingMode = *mode;
  }
  config.correct = flag("TRACKCORRECT");
  if (const char* events = valueOf("TRACKEVENTS")) config.trackEvents = events;
  if (const char* mqtt = valueOf("TRACKMQTT")) config.mqtt.target = mqtt;
  if (const char* topic = valueOf("TRACKMQTTTOPIC")) config.mqtt.topicPrefix = topic;
  if (const char* user = valueOf("TRACKMQTTUSER")) config.mqtt.login.user = user;
  if (const char* password = valueOf("TRACKMQTTPASSWORD")) config.mqtt.login.password = password;
  if (const char* caFile = valueOf("TRACKMQTTCAFILE")) config.mqtt.tls.caFile = caFile;
  if (const char* certFile = valueOf("TRACKMQTTCERT")) config.mqtt.tls.certFile = certFile;
  if (const char* keyFile = valueOf("TRACKMQTTKEY")) config.mqtt.tls.keyFile = keyFile;
  if (const char* web = valueOf("TRACKWEB")) config.trackWeb = web;
  if (const char* hosts = valueOf("TRACKWEBHOSTS")) config.trackWebHosts = hosts;
  readWebToken(config);
  readRecordingKeys(config);
  readUploadKeys(config);
  if (const char* history = valueOf("TRACKHISTORY")) config.history = history[0] != '0';
}

[[noreturn]] void badTrackEnvLine(const char* line) {
  std::string text = "bad line in TRACKENV file:\n";
  text += line;
  text += "\nsample line is:\nTRACKSCAN=AR8000\nhit return to exit\n";
  console().write(text);
  waitForEnter();
  exitProgram(badTrackEnvLineExit);
}

[[noreturn]] void cannotReadTrackEnv(const char* name, int error) {
  console().write(std::string(name) + ": " + std::strerror(error) + "\nhit return to exit\n");
  waitForEnter();
  exitProgram(1);
}

void addTrackEnvLine(char* line) {
  std::size_t length = std::strlen(line);
  if (length && line[length - 1] == '\n') line[--length] = '\0';
  // Text files edited on other systems end their lines with CR LF.
  if (length && line[length - 1] == '\r') line[--length] = '\0';
  char* equals = std::strchr(line, '=');
  if (!equals || equals == line) return;
  if (std::strpbrk(line, " \t")) badTrackEnvLine(line);
  std::string name(line, equals);
  if (::setenv(name.c_str(), equals + 1, 1) != 0) badTrackEnvLine(line);
}

}  // namespace

int bitRateForPath(const std::string& programPath) {
  return programPath.find("48") != std::string::npos ? 4800 : 9600;
}

void loadTrackEnvFile() {
  const char* name = valueOf("TRACKENV");
  if (!name) return;
  // Closed however reading ends, also when a stop does not end the process.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(name, "r"), std::fclose);
  if (!file) cannotReadTrackEnv(name, errno);
  char line[trackEnvLineLength + 1];
  while (std::fgets(line, sizeof line, file.get())) addTrackEnvLine(line);
  // A directory opens like a file and fails at its first read.
  if (std::ferror(file.get())) cannotReadTrackEnv(name, errno);
}

bool headlessRequested() {
  const char* value = valueOf("TRACKSCREEN");
  if (!value) return false;
  if (upperCase(value) != "NONE") fatal(std::string("TRACKSCREEN=") + value + " is none or not set");
  return true;
}

bool trackScreenSet() { return valueOf("TRACKSCREEN") != nullptr; }

int comNumberOf(const char* value) {
  if (!value || !*value) return 1;
  std::string name = upperCase(value);
  name = name.substr(0, name.find(':'));
  if (name.size() == 4 && name.compare(0, 3, "COM") == 0 && name[3] >= '1' && name[3] <= '4') return name[3] - '0';
  return 0;
}

bool parkLabelFor(const char* value, std::string* label) {
  double megahertz = 0.0;
  if (!value || !*value || std::sscanf(value, "%lf", &megahertz) != 1 || !(megahertz > 1.0)) return false;
  char text[64];
  int length = std::snprintf(text, sizeof text, "cdv%8.4lf", megahertz);
  // From 10 GHz up the text would not fit the channel label.
  if (length < 0 || static_cast<std::size_t>(length) >= channelLabelSize) return false;
  *label = text;
  return true;
}

bool inputOnStandardInput(const Configuration& config) { return config.slicerAudio == "-" || config.iq.input == "-"; }

Configuration readConfiguration() {
  Settings& s = settings();
  s.emergencyProcessing = !flag("NOEMERGENCY");
  s.type2Lurk = flag("TYPE2LURK");
  s.trackDigital = flag("TRACKDIGITAL");
  s.filterLog = flag("FILTERLOG");
  s.newRadioPriority = priority("NEWRADIO", 51, "NEWRADIO should be numeric!");
  s.newGroupPriority = priority("NEWGROUP", 0, "NEWGROUP should be numeric!");
  readColours(s);
  if (const char* afs = valueOf("TRACKAFS")) {
    std::optional<AfsSplit> split = parseAfsSplit(afs);
    if (!split) fatal(afsSettingProblem);
    s.afsSplit = *split;
  }

  Configuration config;
  config.headless = headlessRequested();
  config.receiverComNumber = comNumberOf(valueOf("TRACKSCANPORT"));
  config.slicerComNumber = comNumberOf(valueOf("TRACKSLICERPORT"));
  if (const char* baud = valueOf("TRACKSCANBAUD")) config.acceptedBaud = acceptedBaudRate(baud);
  if (const char* scan = valueOf("TRACKSCAN")) {
    config.trackScan = std::string(scan).substr(0, 63);
    config.trackScanSet = true;
  }
  config.parkEnabled = parkLabelFor(valueOf("TRACKSCANPARK"), &config.parkLabel);
  readSlicer(s);
  readAudioKeys(config);
  readIqKeys(config);
  return config;
}

}  // namespace zembrix
