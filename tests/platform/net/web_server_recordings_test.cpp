// The recordings the web view serves: only files of the recording folder
// reach an answer, whatever a request's path tries (a table of the ways
// out), with their content type and the byte ranges a player asks for.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "doubles/raw_http.h"
#include "platform/net/web_server.h"

namespace zembrix {
namespace {

using testing::askOnce;

std::string statusOf(const std::string& answer) { return answer.substr(9, 3); }

std::string headerOf(const std::string& answer, const std::string& name) {
  std::size_t at = answer.find("\r\n" + name + ": ");
  if (at == std::string::npos || at > answer.find("\r\n\r\n")) return "";
  at += name.size() + 4;
  return answer.substr(at, answer.find("\r\n", at) - at);
}

std::string bodyOf(const std::string& answer) { return answer.substr(answer.find("\r\n\r\n") + 4); }

class WebServerRecordingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zembrix-served-XXXXXX";
    base_ = ::mkdtemp(pattern);
    root_ = base_ + "/record";
    const std::string day = root_ + "/calls/0005/2026/12/24";
    std::filesystem::create_directories(day);
    std::ofstream(day + "/1798089000-100.wav") << "RIFF0123456789";
    std::ofstream(day + "/1798089000-100.json") << "{}";
    std::ofstream(day + "/notes.txt") << "not a recording";
    std::ofstream(root_ + "/.hidden.wav") << "hidden";
    std::ofstream(base_ + "/secret.wav") << "outside the folder";
    std::filesystem::create_symlink(base_ + "/secret.wav", day + "/link-out.wav");
    std::filesystem::create_symlink(base_, root_ + "/calls/up");
    std::filesystem::create_symlink(day + "/1798089000-100.wav", day + "/link-in.wav");
    std::filesystem::create_directories(day + "/folder.wav");
    WebServerOptions options;
    options.recordingsFolder = root_;
    options.recordingList = [](std::string_view day) { return "{\"day\":\"" + std::string(day) + "\"}"; };
    WebServerOpened opened = openWebServer(WebAddress{"127.0.0.1", 0}, options);
    ASSERT_TRUE(opened.server) << opened.error;
    server_ = std::move(opened.server);
  }
  void TearDown() override {
    server_.reset();
    std::filesystem::remove_all(base_);
  }
  std::string get(const std::string& target, const std::string& more = "") {
    return askOnce(server_->port(), "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + more +
                                        "Connection: close\r\n\r\n");
  }

  std::string base_;
  std::string root_;
  std::unique_ptr<WebServer> server_;
};

TEST_F(WebServerRecordingsTest, OnlyRecordingsInsideTheFolderAreServed) {
  const std::string day = "/recordings/calls/0005/2026/12/24/";
  struct Case {
    std::string target;
    const char* status;
  };
  const std::vector<Case> cases{
      {day + "1798089000-100.wav", "200"},
      {day + "1798089000-100.json", "200"},
      {day + "link-in.wav", "200"},               // a link that stays inside
      {day + "18%30%30-x.wav", "404"},            // escapes are read, then checked: no such file
      {day + "link-out.wav", "403"},              // a link that leads out
      {"/recordings/calls/up/secret.wav", "403"},  // a linked folder that leads out
      {day + "folder.wav", "403"},                // not a file
      {day + "notes.txt", "400"},                 // not a recording's kind
      {"/recordings/../secret.wav", "400"},
      {"/recordings/calls/../../secret.wav", "400"},
      {"/recordings/%2e%2e/secret.wav", "400"},
      {"/recordings/calls%2f..%2f..%2fsecret.wav", "400"},
      {"/recordings/..%5csecret.wav", "400"},
      {"/recordings//etc/passwd.wav", "400"},
      {"/recordings/%2fetc%2fpasswd.wav", "400"},
      {"/recordings/calls/./0005/2026/12/24/1798089000-100.wav", "400"},
      {"/recordings/.hidden.wav", "400"},
      {"/recordings/calls/0005/2026/12/24/1798089000-100.wav%00.txt", "400"},
      {"/recordings/calls/a b.wav", "400"},
      {"/recordings/%zz.wav", "400"},
      {"/recordings/" + std::string(300, 'a') + ".wav", "400"},
      {"/recordings/a/b/c/d/e/f/g/h/i/j.wav", "400"},  // deeper than the recorder makes
      {"/recordings/", "400"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.target);
    std::string answer = get(test.target);
    EXPECT_EQ(statusOf(answer), test.status) << answer;
    EXPECT_EQ(answer.find("outside the folder"), std::string::npos);
  }
}

TEST_F(WebServerRecordingsTest, ARecordingComesWithItsTypeAndInTheRangesAPlayerAsks) {
  const std::string path = "/recordings/calls/0005/2026/12/24/1798089000-100.wav";
  std::string whole = get(path);
  EXPECT_EQ(statusOf(whole), "200");
  EXPECT_EQ(headerOf(whole, "Content-Type"), "audio/wav");
  EXPECT_EQ(headerOf(whole, "Accept-Ranges"), "bytes");
  EXPECT_EQ(bodyOf(whole), "RIFF0123456789");
  struct Case {
    const char* range;
    const char* status;
    const char* contentRange;
    const char* body;
  };
  for (const Case& test : {Case{"bytes=0-3", "206", "bytes 0-3/14", "RIFF"},
                           Case{"bytes=10-", "206", "bytes 10-13/14", "6789"},
                           Case{"bytes=-2", "206", "bytes 12-13/14", "89"},
                           Case{"bytes=4-100", "206", "bytes 4-13/14", "0123456789"},
                           Case{"bytes=14-", "416", "bytes */14", nullptr},
                           Case{"bytes=0-1,4-5", "416", "bytes */14", nullptr},
                           Case{"lines=1-2", "416", "bytes */14", nullptr}}) {
    SCOPED_TRACE(test.range);
    std::string answer = get(path, std::string("Range: ") + test.range + "\r\n");
    EXPECT_EQ(statusOf(answer), test.status);
    EXPECT_EQ(headerOf(answer, "Content-Range"), test.contentRange);
    if (test.body) EXPECT_EQ(bodyOf(answer), test.body);
  }
}

TEST_F(WebServerRecordingsTest, TheDaysListIsAskedForByAWellFormedDayOnly) {
  EXPECT_EQ(bodyOf(get("/recordings.json?day=2026-12-24")), "{\"day\":\"2026-12-24\"}");
  for (const char* target : {"/recordings.json", "/recordings.json?day=2026-12-2", "/recordings.json?day=../../x",
                             "/recordings.json?day=2026%2F12%2F24"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(statusOf(get(target)), "400");
  }
  // Another site's page reads no recording either.
  EXPECT_EQ(statusOf(get("/recordings/calls/0005/2026/12/24/1798089000-100.wav", "Origin: http://evil.example\r\n")),
            "403");
}

TEST(WebServerWithoutRecordingsTest, ServesNoneWithoutARecordingFolder) {
  WebServerOpened opened = openWebServer(WebAddress{"127.0.0.1", 0});
  ASSERT_TRUE(opened.server);
  std::string answer = askOnce(opened.server->port(),
                               "GET /recordings/x.wav HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(statusOf(answer), "404");
}

}  // namespace
}  // namespace zembrix
