#include "pipeline/config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "doubles/fake_console.h"
#include "doubles/open_descriptors.h"
#include "doubles/scoped_environment.h"
#include "platform/common/settings.h"
#include "platform/pc/text_screen.h"

namespace zembrix {
namespace {

using testing::FakeConsole;
using testing::ProgramExit;
using testing::ScopedEnvironment;

constexpr const char* allKeys[] = {"TRACKENV",       "TRACKSCAN",      "TRACKSCANPORT",   "TRACKSCANBAUD",
                                   "TRACKSCANPARK",  "TRACKSLICERPORT", "TRACKSLICERPIN", "TRACKSLICERMODE",
                                   "TRACKCOLORS",    "NEWRADIO",       "NEWGROUP",        "NOEMERGENCY",
                                   "TRACKDIGITAL",   "FILTERLOG",      "TYPE2LURK",       "TRACKSLICERAUDIO",
                                   "TRACKAUDIORATE", "TRACKESK",       "TRACKEVENTS",     "TRACKCORRECT",
                                   "TRACKWEB",       "TRACKWEBHOSTS",  "TRACKWEBTOKEN",  "TRACKWEBTOKENFILE",
                                   "TRACKWEBPLAINTOKEN", "TRACKRECORD",  "TRACKRECORDFORMAT", "TRACKRECORDMIN",
                                   "TRACKRECORDJOIN", "TRACKRECORDDAYS", "TRACKRECORDMB", "TRACKRECORDALLOW",
                                   "TRACKRECORDDENY", "TRACKVOICEAUDIO",
                                   "TRACKRDIO",      "TRACKRDIOKEY",
                                   "TRACKRDIOSYSTEM", "TRACKOPENMHZ", "TRACKOPENMHZKEY", "TRACKOPENMHZSYSTEM",
                                   "TRACKBROADCASTIFY", "TRACKBROADCASTIFYKEY", "TRACKBROADCASTIFYSYSTEM",
                                   "TRACKUPLOADCAFILE"};

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* key : allKeys) env.set(key, nullptr);
    settings().reset();
    screen().setVideoMode(25);  // messages before the screen is set up go to the console
  }

  // The exit code and what the operator saw, when reading ends the program.
  std::pair<int, std::string> runToExit(const std::function<void()>& step, std::string input = "\n") {
    FakeConsole console(std::move(input));
    try {
      step();
    } catch (const ProgramExit& exit) {
      return {exit.code, console.output()};
    }
    return {-1, console.output()};
  }

  std::string writeFile(const std::string& text) {
    path = std::filesystem::temp_directory_path() /
           ("zembrix-trackenv-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::ofstream(path) << text;
    return path.string();
  }

  void TearDown() override {
    if (!path.empty()) std::filesystem::remove(path);
  }

  ScopedEnvironment env;
  std::filesystem::path path;
};

TEST_F(ConfigTest, BitRateAndMessageClockFromTheProgramPath) {
  struct Case {
    const char* path;
    int bitRate, perSecond, active, hang;
  };
  const Case cases[] = {{"/usr/bin/zembrix", 9600, 66, 33, 132},
                        {"/opt/TRACK48/zembrix", 4800, 33, 16, 66},
                        {"./zembrix48", 4800, 33, 16, 66},
                        {"/opt/track4/8/zembrix", 9600, 66, 33, 132}};
  for (const Case& c : cases) {
    settings().setBitRate(bitRateForPath(c.path));
    EXPECT_EQ(settings().bitRate, c.bitRate) << c.path;
    EXPECT_EQ(settings().messagesPerSecond, c.perSecond) << c.path;
    EXPECT_EQ(settings().activeTimeout, c.active) << c.path;
    EXPECT_EQ(settings().hangTime, c.hang) << c.path;
  }
}

TEST_F(ConfigTest, DefaultsWhenNothingIsSet) {
  Configuration config = readConfiguration();
  const Settings& s = settings();
  EXPECT_TRUE(s.emergencyProcessing);
  EXPECT_FALSE(s.type2Lurk || s.trackDigital || s.filterLog);
  EXPECT_EQ(s.newRadioPriority, 51);
  EXPECT_EQ(s.newGroupPriority, 0);
  EXPECT_EQ((std::vector<int>{s.backgroundColour, s.quietColour, s.normalColour, s.activeColour, s.warnColour,
                              s.errorColour}),
            (std::vector<int>{0, 2, 7, 10, 14, 12}));
  EXPECT_EQ(config.receiverComNumber, 1);
  EXPECT_EQ(config.slicerComNumber, 1);
  EXPECT_EQ(config.acceptedBaud, 0);
  EXPECT_FALSE(config.parkEnabled);
  EXPECT_EQ(s.pinMask, 0x10);
  EXPECT_EQ(s.pinHint, "WantCTS");
  EXPECT_FALSE(s.invertSlicer);
}

TEST_F(ConfigTest, FlagsTestOnlyTheirFirstCharacter) {
  env.set("NOEMERGENCY", "1yes");
  env.set("TYPE2LURK", "10");
  env.set("TRACKDIGITAL", "0");
  env.set("FILTERLOG", " 1");
  readConfiguration();
  EXPECT_FALSE(settings().emergencyProcessing);
  EXPECT_TRUE(settings().type2Lurk);
  EXPECT_FALSE(settings().trackDigital);
  EXPECT_FALSE(settings().filterLog);
}

TEST_F(ConfigTest, PrioritiesAreClampedAndMustBeNumeric) {
  env.set("NEWRADIO", "250");
  env.set("NEWGROUP", "7x");
  readConfiguration();
  EXPECT_EQ(settings().newRadioPriority, 99);
  EXPECT_EQ(settings().newGroupPriority, 7);

  struct Case {
    const char *key, *value, *message;
  };
  const Case fatalCases[] = {{"NEWRADIO", "x5", "NEWRADIO should be numeric!!"},
                             {"NEWRADIO", "", "NEWRADIO should be numeric!!"},
                             {"NEWGROUP", "-1", "NEWGROUP should be numeric!!"}};
  for (const Case& c : fatalCases) {
    ScopedEnvironment local{{c.key, c.value}};
    auto [code, output] = runToExit([] { readConfiguration(); });
    EXPECT_EQ(code, 1) << c.key << "=" << c.value;
    EXPECT_EQ(output, std::string("\r\n") + c.message + "\r\nhit return...\r\n");
  }
}

TEST_F(ConfigTest, RecordingKeys) {
  Configuration config = readConfiguration();
  EXPECT_EQ(config.trackRecord, "");
  EXPECT_EQ(config.recording.files.format, RecordingFormat::opus);
  EXPECT_EQ(config.recording.files.fileRateHz, 8000);
  EXPECT_EQ(config.recording.files.minSamples, 48000u);
  EXPECT_EQ(config.recording.allow, "*");
  {
    ScopedEnvironment local{{"TRACKRECORD", "/srv/calls"},   {"TRACKRECORDFORMAT", "FLAC"},
                            {"TRACKRECORDMIN", "3"},         {"TRACKRECORDJOIN", "4"},
                            {"TRACKRECORDRATE", "16000"},
                            {"TRACKRECORDDAYS", "30"},       {"TRACKRECORDMB", "500"},
                            {"TRACKRECORDALLOW", ""},        {"TRACKRECORDDENY", "I:*"},
                            {"TRACKVOICEAUDIO", "udp:7355"}};
    config = readConfiguration();
  }
  EXPECT_EQ(config.trackRecord, "/srv/calls");
  EXPECT_EQ(config.recording.files.folder, "/srv/calls");
  EXPECT_EQ(config.recording.files.format, RecordingFormat::flac);
  EXPECT_EQ(config.recording.files.fileRateHz, 16000);
  EXPECT_EQ(config.recording.files.minSamples, 3u * 48000) << "of the 48 kHz feed, whatever the file's rate";
  EXPECT_EQ(config.recording.joinMs, 4000);
  EXPECT_EQ(config.recording.files.retentionDays, 30);
  EXPECT_EQ(config.recording.files.retentionBytes, 500'000'000u);
  EXPECT_EQ(config.recording.allow, "") << "set and empty: only the flagged IDs";
  EXPECT_EQ(config.recording.deny, "I:*");
  EXPECT_EQ(config.voiceAudio, "udp:7355");

  struct Case {
    const char *key, *value, *message;
  };
  const Case fatalCases[] = {{"TRACKRECORDFORMAT", "mp3", "TRACKRECORDFORMAT should be opus, wav, flac or m4a"},
                             {"TRACKRECORDRATE", "22050", "TRACKRECORDRATE should be 8000, 16000 or 48000"},
                             {"TRACKRECORDRATE", "8000Hz", "TRACKRECORDRATE should be 8000, 16000 or 48000"},
                             {"TRACKRECORDDAYS", "-1", "TRACKRECORDDAYS=-1: should be the days recordings are kept"},
                             {"TRACKRECORDMB", "5G", "TRACKRECORDMB=5G: should be the megabytes recordings may take"}};
  for (const Case& c : fatalCases) {
    ScopedEnvironment local{{c.key, c.value}};
    auto [code, output] = runToExit([] { readConfiguration(); });
    EXPECT_EQ(code, 1) << c.key << "=" << c.value;
    EXPECT_EQ(output, std::string("\r\n") + c.message + "!\r\nhit return...\r\n");
  }
}

TEST_F(ConfigTest, ColoursAreSixNumbersBelowThirtyTwo) {
  env.set("TRACKCOLORS", "1,2,3,4,5,31");
  readConfiguration();
  EXPECT_EQ(settings().backgroundColour, 1);
  EXPECT_EQ(settings().errorColour, 31);
  env.set("TRACKCOLORS", " 0, +3,7,10,14,12 and more");  // as "%hu,..." reads them
  readConfiguration();
  EXPECT_EQ(settings().quietColour, 3);
  EXPECT_EQ(settings().errorColour, 12);

  struct Case {
    const char *value, *message;
  };
  const Case fatalCases[] = {{"0,2,7,14,14", "TRACKCOLORS=... is 6 comma-separated numbers!"},
                             {"", "TRACKCOLORS=... is 6 comma-separated numbers!"},
                             {"0,2,7,14,14,32", "colors are from 0 to 31!"},
                             {"0 ,2,7,14,14,1", "TRACKCOLORS=... is 6 comma-separated numbers!"},
                             {"40,2,7,14,14,1", "colors are from 0 to 31!"},
                             {"0,2,7,14,14,65548", "colors are from 0 to 31!"},  // 12 in 16 bits
                             {"0,2,7,14,65536,1", "colors are from 0 to 31!"},
                             {"0,2,7,14,14,99999999999999999999999", "colors are from 0 to 31!"},
                             {"0,2,7,14,-1,1", "colors are from 0 to 31!"}};
  for (const Case& c : fatalCases) {
    env.set("TRACKCOLORS", c.value);
    auto [code, output] = runToExit([] { readConfiguration(); });
    EXPECT_EQ(code, 1) << c.value;
    EXPECT_NE(output.find(c.message), std::string::npos) << c.value << ": " << output;
  }
}

TEST_F(ConfigTest, PortNames) {
  struct Case {
    const char* value;
    int number;
  };
  const Case cases[] = {{nullptr, 1}, {"", 1},     {"COM2", 2},  {"com3", 3},  {"Com4:", 4},
                        {"COM2:9600", 2}, {"COM5", 0}, {"LPT1", 0}, {"COM", 0}, {"None", 0}};
  for (const Case& c : cases) EXPECT_EQ(comNumberOf(c.value), c.number) << (c.value ? c.value : "(unset)");
}

TEST_F(ConfigTest, SlicerPinAndMode) {
  struct Case {
    const char *pin, *mode;
    std::uint8_t mask;
    const char* hint;
    bool inverted;
  };
  const Case cases[] = {{"CTS", "NORMAL", 0x10, "wantCTS", false}, {"dsr", "invert", 0x20, "wantDSR", true},
                        {"DCD", "INVERT", 0x80, "wantDCD", true},  {"RI", "sideways", 0x10, "WantCTS", false},
                        {"", "", 0x10, "WantCTS", false}};
  for (const Case& c : cases) {
    env.set("TRACKSLICERPIN", c.pin);
    env.set("TRACKSLICERMODE", c.mode);
    readConfiguration();
    EXPECT_EQ(settings().pinMask, c.mask) << c.pin;
    EXPECT_EQ(settings().pinHint, c.hint) << c.pin;
    EXPECT_EQ(settings().invertSlicer, c.inverted) << c.mode;
  }
}

TEST_F(ConfigTest, ParkFrequencyLabel) {
  struct Case {
    const char* value;
    bool enabled;
    const char* label;
  };
  const Case cases[] = {{"854.0000", true, "cdv854.0000"}, {"1.5", true, "cdv  1.5000"},
                        {"1.0", false, ""},                {"abc", false, ""},
                        {"", false, ""},                   {"1296.25", true, "cdv1296.2500"},
                        {"12345.0", false, ""}};
  for (const Case& c : cases) {
    std::string label;
    EXPECT_EQ(parkLabelFor(c.value, &label), c.enabled) << c.value;
    if (c.enabled) {
      EXPECT_EQ(label, c.label) << c.value;
    }
  }
}

TEST_F(ConfigTest, TrackEnvFileLinesJoinTheEnvironmentAndWin) {
  env.remember("ZEMBRIX_TEST_KEY");
  env.set("TRACKSCAN", "AR8000");
  env.set("TRACKENV", writeFile("# receiver set-up\n\nTRACKSCAN=PCR1000\r\n=ignored\nZEMBRIX_TEST_KEY=a=b\n").c_str());
  loadTrackEnvFile();
  EXPECT_STREQ(std::getenv("TRACKSCAN"), "PCR1000");
  EXPECT_STREQ(std::getenv("ZEMBRIX_TEST_KEY"), "a=b");
}

TEST_F(ConfigTest, TrackEnvLineWithABlankEndsWithCode33) {
  env.set("TRACKENV", writeFile("TRACKSCAN=AR8000\nTRACKSCANPORT = COM2\nNEWRADIO=3\n").c_str());
  env.remember("NEWRADIO");
  auto [code, output] = runToExit([] { loadTrackEnvFile(); });
  EXPECT_EQ(code, 33);
  EXPECT_EQ(output,
            "bad line in TRACKENV file:\nTRACKSCANPORT = COM2\nsample line is:\nTRACKSCAN=AR8000\n"
            "hit return to exit\n");
  EXPECT_EQ(std::getenv("NEWRADIO"), nullptr) << "reading stops at the bad line";
}

TEST_F(ConfigTest, TrackEnvFileIsClosedWhenABadLineOrAFailedReadStopsTheProgram) {
  using testing::openDescriptors;
  const std::string files[] = {writeFile("TRACKSCAN=AR8000\nTRACKSCANPORT = COM2\n"),
                               std::filesystem::temp_directory_path().string()};
  for (const std::string& file : files) {
    env.set("TRACKENV", file.c_str());
    const auto before = openDescriptors();
    runToExit([] { loadTrackEnvFile(); });
    EXPECT_EQ(openDescriptors(), before) << file;
  }
}

TEST_F(ConfigTest, TrackEnvFileThatCannotBeReadEndsWithCode1) {
  std::string directory = std::filesystem::temp_directory_path().string();
  struct Case {
    std::string name, reason;
  };
  const Case cases[] = {{"/nonexistent/zembrix.env", "No such file or directory"}, {directory, "Is a directory"}};
  for (const Case& c : cases) {
    env.set("TRACKENV", c.name.c_str());
    auto [code, output] = runToExit([] { loadTrackEnvFile(); });
    EXPECT_EQ(code, 1) << c.name;
    EXPECT_EQ(output, c.name + ": " + c.reason + "\nhit return to exit\n");
  }
}

TEST_F(ConfigTest, AudioSlicerKeys) {
  Configuration defaults = readConfiguration();
  EXPECT_TRUE(defaults.slicerAudio.empty());
  EXPECT_EQ(defaults.audioRateHz, 48000);
  EXPECT_EQ(defaults.maskMode, MaskMode::automatic);
  EXPECT_FALSE(defaults.correct);
  EXPECT_TRUE(defaults.trackEvents.empty());
  EXPECT_TRUE(defaults.trackWeb.empty());
  EXPECT_TRUE(defaults.trackWebHosts.empty());

  env.set("TRACKSLICERAUDIO", "udp:7355");
  env.set("TRACKAUDIORATE", "12500");
  env.set("TRACKESK", "1");
  env.set("TRACKCORRECT", "1");
  env.set("TRACKEVENTS", "udp:127.0.0.1:7400");
  env.set("TRACKWEB", "0.0.0.0:8080");
  env.set("TRACKWEBHOSTS", "tracker.lan,radio");
  Configuration config = readConfiguration();
  EXPECT_EQ(config.trackWebHosts, "tracker.lan,radio");
  EXPECT_EQ(config.trackEvents, "udp:127.0.0.1:7400");
  EXPECT_EQ(config.trackWeb, "0.0.0.0:8080");
  EXPECT_EQ(config.slicerAudio, "udp:7355");
  EXPECT_EQ(config.audioRateHz, 12500);
  EXPECT_EQ(config.maskMode, MaskMode::esk);
  EXPECT_TRUE(config.correct);

  struct Case {
    const char *key, *value, *message;
  };
  const Case fatalCases[] = {{"TRACKESK", "yes", "TRACKESK should be 1, 0 or auto!"},
                             {"TRACKAUDIORATE", "48k", "TRACKAUDIORATE should be the samples per second of raw audio!"}};
  for (const Case& c : fatalCases) {
    ScopedEnvironment local{{c.key, c.value}};
    auto [code, output] = runToExit([] { readConfiguration(); });
    EXPECT_EQ(code, 1) << c.key;
    EXPECT_NE(output.find(c.message), std::string::npos) << output;
  }
}

// A message about the token names its setting and file, never the token.
TEST_F(ConfigTest, TheWebTokenComesFromItsSettingOrTheFirstLineOfItsFile) {
  EXPECT_TRUE(readConfiguration().trackWebToken.empty());
  EXPECT_FALSE(readConfiguration().trackWebPlainToken);
  {
    ScopedEnvironment local{{"TRACKWEBTOKEN", "s3cret"}, {"TRACKWEBPLAINTOKEN", "1"}};
    EXPECT_EQ(readConfiguration().trackWebToken, "s3cret");
    EXPECT_TRUE(readConfiguration().trackWebPlainToken);
  }
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("zembrix-token-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string tokenFile = (folder / "token").string(), emptyFile = (folder / "empty").string();
  std::ofstream(tokenFile) << "from-the-file \r\nsecond line\n";
  std::ofstream(emptyFile) << "\n";
  {
    ScopedEnvironment local{{"TRACKWEBTOKENFILE", tokenFile.c_str()}};
    EXPECT_EQ(readConfiguration().trackWebToken, "from-the-file");
  }
  struct Case {
    const char* token;
    std::string file;
    std::string message;
  };
  const Case fatalCases[] = {
      {nullptr, (folder / "none").string(), "TRACKWEBTOKENFILE=" + (folder / "none").string() + ": No such file"},
      {nullptr, emptyFile, "TRACKWEBTOKENFILE=" + emptyFile + ": holds no token"},
      {"s3cret", tokenFile, "set TRACKWEBTOKEN or TRACKWEBTOKENFILE, not both"},
  };
  for (const Case& c : fatalCases) {
    ScopedEnvironment local{{"TRACKWEBTOKEN", c.token}, {"TRACKWEBTOKENFILE", c.file.c_str()}};
    auto [code, output] = runToExit([] { readConfiguration(); });
    EXPECT_EQ(code, 1) << c.message;
    EXPECT_NE(output.find(c.message), std::string::npos) << output;
    EXPECT_EQ(output.find("s3cret"), std::string::npos) << output;
  }
  std::filesystem::remove_all(folder);
}

TEST_F(ConfigTest, ReceiverKeysThatAreSetButEmptyCountAsUnset) {
  env.set("TRACKSCANPORT", "");
  env.set("TRACKSCANBAUD", "");
  env.set("TRACKSCAN", "");
  Configuration config = readConfiguration();
  EXPECT_EQ(config.receiverComNumber, 1);
  EXPECT_FALSE(config.trackScanSet);
}

TEST_F(ConfigTest, EachCallServerNeedsItsKeySystemAndTheRecordingFolderAndNoMessageShowsTheKey) {
  EXPECT_TRUE(readConfiguration().callServers.empty());
  {
    ScopedEnvironment local{{"TRACKRECORD", "/srv/calls/"},
                            {"TRACKRDIO", "http://127.0.0.1:3000"},
                            {"TRACKRDIOKEY", "k-rdio"},
                            {"TRACKRDIOSYSTEM", "11"},
                            {"TRACKBROADCASTIFY", "https://api.broadcastify.com/call-upload"},
                            {"TRACKBROADCASTIFYKEY", "k-bcfy"},
                            {"TRACKBROADCASTIFYSYSTEM", "9"},
                            {"TRACKUPLOADCAFILE", "/etc/ssl/ca.pem"}};
    Configuration config = readConfiguration();
    EXPECT_EQ(config.trackRecord, "/srv/calls");
    ASSERT_EQ(config.callServers.size(), 2u);
    EXPECT_EQ(config.callServers[0].setting, "TRACKRDIO");
    EXPECT_EQ(config.callServers[0].url.origin(), "http://127.0.0.1:3000");
    EXPECT_EQ(config.callServers[0].key, "k-rdio");
    EXPECT_EQ(config.callServers[1].api, CallServerApi::broadcastify);
    EXPECT_TRUE(config.callServers[1].url.https);
    EXPECT_EQ(config.callServers[1].url.path, "/call-upload");
    EXPECT_EQ(config.uploadCaFile, "/etc/ssl/ca.pem");
  }
  struct Case {
    const char* url;
    const char* key;
    const char* system;
    const char* record;
    const char* message;
  };
  for (const Case& c : {Case{"ftp://host", "s3cret", "11", "/srv", "TRACKOPENMHZ=ftp://host: should be an http:// or https:// address"},
                        Case{"https://user:s3cret@host", "s3cret", "11", "/srv", "should be an http:// or https:// address"},
                        Case{"https://api.openmhz.com", nullptr, "11", "/srv", "TRACKOPENMHZ needs TRACKOPENMHZKEY"},
                        Case{"https://api.openmhz.com", "s3cret", nullptr, "/srv", "TRACKOPENMHZ needs TRACKOPENMHZSYSTEM"},
                        Case{"https://api.openmhz.com", "s3cret", "11", nullptr, "TRACKOPENMHZ needs TRACKRECORD"}}) {
    ScopedEnvironment local{{"TRACKOPENMHZ", c.url}, {"TRACKOPENMHZKEY", c.key}, {"TRACKOPENMHZSYSTEM", c.system},
                            {"TRACKRECORD", c.record}};
    auto [code, output] = runToExit([] { readConfiguration(); });
    EXPECT_EQ(code, 1) << c.message;
    EXPECT_NE(output.find(c.message), std::string::npos) << output;
    EXPECT_EQ(output.find("s3cret"), std::string::npos) << output;
  }
}

}  // namespace
}  // namespace zembrix
