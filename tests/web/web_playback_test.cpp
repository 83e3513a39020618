// A recording played in real headless Chromium: the test writes a 3.2 s WAV
// through libsndfile and its metadata file, the web view's picture lists its
// call with the recording, and the browser's audio element must report the
// call's length, from the live view and from the day's page of recordings.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "doubles/recorded_call_files.h"
#include "events/event_json.h"
#include "events/recording_list.h"
#include "events/web_picture.h"
#include "platform/net/web_server.h"

namespace zembrix {
namespace {

constexpr std::int64_t startSeconds = 1798089000;  // 2026-12-24T05:10:00Z
constexpr double callSeconds = 3.2;

bool browserInstalled() {
  return ::access("/usr/bin/chromium", X_OK) == 0 && ::access("/usr/bin/chromedriver", X_OK) == 0 &&
         std::system("/usr/bin/python3 -c 'import selenium' 2>/dev/null") == 0;
}

void apply(WebPicture& picture, const TrackerEvent& event, std::int64_t unixMs) {
  std::string line = eventJsonLine(event, unixMs, 5);
  picture.apply(StampedEvent{event, unixMs, 5, line});
}

// What the browser said, "name value" per line.
double said(const std::string& output, const std::string& name) {
  std::istringstream lines(output);
  for (std::string word, value; lines >> word;) {
    if (word == name && lines >> value) return std::stod(value);
  }
  return -1;
}

TEST(WebPlaybackTest, ChromiumPlaysARecordingAndItsDurationIsTheCalls) {
  if (!browserInstalled()) GTEST_SKIP() << "no headless Chromium (Debian packages chromium, chromium-driver, python3-selenium)";
  char pattern[] = "/tmp/zembrix-playback-XXXXXX";
  const std::string folder = ::mkdtemp(pattern);
  RecordedCall call = testing::writeRecordedCall(folder, startSeconds, 100, callSeconds);
  const std::string path = call.audioPath.substr(folder.size() + 1);

  WebPicture picture;
  const std::int64_t startMs = startSeconds * 1000;
  apply(picture,
        {EventKind::callStart,
         {{"channel", std::int64_t{2}}, {"kind", std::string("group")}, {"target", std::int64_t{100}},
          {"target_title", std::string("Fire Dispatch")}, {"caller", std::int64_t{1234}}}},
        startMs);
  apply(picture, {EventKind::callEnd, {{"channel", std::int64_t{2}}, {"duration_ms", std::int64_t{3200}}}},
        startMs + 3200);
  apply(picture, {EventKind::callRecorded, {{"path", path}, {"duration_ms", std::int64_t{3200}}}}, startMs + 3300);

  WebServerOptions options;
  options.recordingsFolder = folder;
  options.recordingList = [folder](std::string_view day) { return recordingListJson(folder, day); };
  WebServerOpened opened = openWebServer(WebAddress{"127.0.0.1", 0}, options);
  ASSERT_TRUE(opened.server) << opened.error;
  opened.server->publish(picture.json());

  const std::string url = "http://127.0.0.1:" + std::to_string(opened.server->port()) + "/";
  const std::string command = "/usr/bin/python3 " + std::string(ZEMBRIX_SOURCE_DIR) +
                              "/tests/web/web_playback_test.py " + url + " 2026-12-24 '#0064' '#0065' 2>&1";
  std::string output;
  if (FILE* browser = ::popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, browser)) output += buffer;
    EXPECT_EQ(::pclose(browser), 0) << output;
  }
  EXPECT_NEAR(said(output, "live"), callSeconds, 0.02) << output;
  EXPECT_NEAR(said(output, "older"), callSeconds, 0.02) << output;
  EXPECT_EQ(said(output, "#0064"), 1) << output;
  EXPECT_EQ(said(output, "#0065"), 0) << output;
  opened.server.reset();
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace zembrix
