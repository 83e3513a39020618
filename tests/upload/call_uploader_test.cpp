// Uploads against a call server on loopback that implements each API's
// documented form: the fields each form wants, tries again after growing
// pauses (on the test's clock) over 500s and dropped connections, a call
// never taken counted and kept on disk and sent after a restart, a full
// queue, HTTPS with the certificate checked, and the key in no message.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "doubles/call_server.h"
#include "doubles/recorded_call_files.h"
#include "doubles/scripted_clock.h"
#include "events/event_json.h"
#include "pipeline/upload_output.h"
#include "upload/call_uploader.h"

namespace zembrix {
namespace {

constexpr const char* apiKey = "d2079382-07df-4aa9-8940-8fb9e4ef5f2e";
constexpr std::int64_t second = 1'000'000'000;

class CallUploaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zembrix-upload-XXXXXX";
    folder_ = ::mkdtemp(pattern);
    call_ = testing::writeRecordedCall(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  static CallServer server(CallServerApi api, const std::string& setting, const std::string& url) {
    return {api, setting, *parseHttpUrl(url), apiKey, "11"};
  }
  CallUploaderOptions options(std::vector<CallServer> servers) {
    CallUploaderOptions options;
    options.servers = std::move(servers);
    options.recordFolder = folder_;
    options.clock = &clock_;
    options.ownThread = false;
    options.http.timeoutMs = 5000;
    return options;
  }
  std::string keptList() const {
    std::ifstream file(folder_ + "/" + CallUploader::keptListName);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }
  // Steps the clock to each try due, as the uploader's thread would wait.
  void serviceUntil(CallUploader& uploader, std::int64_t untilNs) {
    uploader.service();
    while (uploader.nextDueNs() <= untilNs) {
      clock_.now = std::max(clock_.now, uploader.nextDueNs());
      uploader.service();
    }
  }

  std::string folder_;
  RecordedCall call_;
  testing::ScriptedClock clock_;
};

std::string fieldOf(const JsonValue& request, const char* name) {
  const JsonValue* fields = request.member("fields");
  return fields ? fields->textOr(name, "(none)") : "(no fields)";
}

TEST_F(CallUploaderTest, EachServerTakesTheCallInItsDocumentedForm) {
  struct Case {
    CallServerApi api;
    const char* setting;
    const char* path;  // of the URL the operator sets
    std::vector<std::pair<const char*, const char*>> fields;
    std::size_t requests;
  };
  const std::vector<Case> cases{
      {CallServerApi::rdioScanner, "TRACKRDIO", "",
       {{"key", apiKey}, {"system", "11"}, {"systemLabel", "0005"}, {"talkgroup", "100"},
        {"talkgroupLabel", "Fire Dispatch"}, {"talkgroupTag", "Fire"}, {"frequency", "851012500"},
        {"dateTime", "2026-12-24T05:10:00.000Z"}, {"source", "1234"}, {"patches", "[400]"},
        {"audioName", "1798089000-100.wav"}, {"audioType", "audio/wav"}},
       1},
      {CallServerApi::openMhz, "TRACKOPENMHZ", "",
       {{"api_key", apiKey}, {"talkgroup_num", "100"}, {"start_time", "1798089000"}, {"stop_time", "1798089003"},
        {"call_length", "3.000"}, {"freq", "851012500"}, {"emergency", "0"}, {"patch_list", "[400]"}},
       1},
      {CallServerApi::broadcastify, "TRACKBROADCASTIFY", "/call-upload",
       {{"apiKey", apiKey}, {"systemId", "11"}, {"tg", "100"}, {"ts", "1798089000"}, {"src", "1234"},
        {"callDuration", "3.000"}, {"filename", "1798089000-100.m4a"}},
       2},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.setting);
    std::filesystem::remove(folder_ + "/call-server.log");
    testing::CallServerDouble double_(folder_, apiKey, "11", "200");
    ASSERT_GT(double_.port(), 0) << "the call-server double did not start";
    CallUploader uploader(options({server(test.api, test.setting, double_.url(test.path))}));
    uploader.upload(call_);
    uploader.service();
    EXPECT_EQ(uploader.sent(), 1u);
    EXPECT_EQ(uploader.failed(), 0u);
    std::vector<JsonValue> requests = double_.requests();
    ASSERT_EQ(requests.size(), test.requests);
    for (const JsonValue& request : requests) {
      const JsonValue* wrong = request.member("wrong");
      EXPECT_TRUE(wrong && wrong->items.empty()) << request.textOr("api", "") << " found fields wrong";
    }
    for (const auto& [name, value] : test.fields) EXPECT_EQ(fieldOf(requests[0], name), value) << name;
    EXPECT_EQ(keptList(), "");
  }
}

TEST_F(CallUploaderTest, TriesAgainAfterGrowingPausesOverFailuresAndDroppedConnections) {
  testing::CallServerDouble double_(folder_, apiKey, "11", "500,drop,200");
  ASSERT_GT(double_.port(), 0);
  CallUploader uploader(options({server(CallServerApi::rdioScanner, "TRACKRDIO", double_.url("/api/call-upload"))}));
  uploader.upload(call_);
  uploader.service();
  EXPECT_EQ(double_.requests().size(), 1u);
  EXPECT_EQ(uploader.nextDueNs(), 5 * second);
  clock_.now = 5 * second - 1;
  uploader.service();
  EXPECT_EQ(double_.requests().size(), 1u) << "tried again before its pause was over";
  clock_.now = 5 * second;
  uploader.service();
  EXPECT_EQ(double_.requests().size(), 2u);
  EXPECT_EQ(uploader.nextDueNs(), 15 * second) << "the pause doubles";
  clock_.now = 15 * second;
  uploader.service();
  EXPECT_EQ(double_.requests().size(), 3u);
  EXPECT_EQ(uploader.sent(), 1u);
  EXPECT_EQ(uploader.failed(), 0u);
  EXPECT_EQ(keptList(), "");
}

TEST_F(CallUploaderTest, ACallNeverTakenIsCountedKeptAndSentAfterARestartWithoutItsKeyInAnyMessage) {
  {
    testing::CallServerDouble refusing(folder_, apiKey, "11", "500");
    ASSERT_GT(refusing.port(), 0);
    auto uploads = std::make_unique<UploadOutput>(std::make_unique<CallUploader>(
        options({server(CallServerApi::rdioScanner, "TRACKRDIO", refusing.url("/api/call-upload"))})));
    CallUploader& uploader = uploads->uploader();
    uploader.upload(call_);
    // Before the kept list's next round.
    serviceUntil(uploader, 600 * second);
    EXPECT_EQ(refusing.requests().size(), 4u);
    EXPECT_EQ(uploader.failed(), 1u);
    EXPECT_EQ(keptList(), "TRACKRDIO calls/0005/2026/12/24/1798089000-100.json\n");

    std::string said;
    for (const std::string& notice : uploads->takeNotices()) said += notice + "\n";
    said += uploads->dropNotice(uploads->dropped()) + "\n";
    EventFanOut fanOut([] { return 0; }, [] { return 5; });
    fanOut.add(std::move(uploads));
    DecoderStateFigures figures;
    fanOut.addDropsTo(figures);
    said += eventJsonLine(decoderStateEvent(figures), 0, 5);
    EXPECT_NE(said.find("failed for key ***"), std::string::npos) << said;
    EXPECT_NE(said.find("\"uploads_failed\":1"), std::string::npos) << said;
    EXPECT_NE(said.find("kept for a later try"), std::string::npos) << said;
    EXPECT_EQ(said.find(apiKey), std::string::npos) << said;
    EXPECT_EQ(keptList().find(apiKey), std::string::npos);
    fanOut.close();
  }
  std::filesystem::remove(folder_ + "/call-server.log");
  testing::CallServerDouble taking(folder_, apiKey, "11", "200");
  CallUploader restarted(options({server(CallServerApi::rdioScanner, "TRACKRDIO", taking.url("/api/call-upload"))}));
  restarted.service();
  ASSERT_EQ(taking.requests().size(), 1u);
  EXPECT_EQ(fieldOf(taking.requests()[0], "talkgroup"), "100");
  EXPECT_EQ(fieldOf(taking.requests()[0], "dateTime"), "2026-12-24T05:10:00.000Z");
  EXPECT_EQ(restarted.sent(), 1u);
  EXPECT_EQ(restarted.failed(), 0u) << "a kept call is counted once";
  EXPECT_EQ(keptList(), "");
}

TEST_F(CallUploaderTest, ACallFindingNoRoomIsCountedAtOnceAndKept) {
  testing::CallServerDouble double_(folder_, apiKey, "11", "200");
  CallUploaderOptions settings = options({server(CallServerApi::rdioScanner, "TRACKRDIO", double_.url("/api/call-upload"))});
  settings.maxHeld = 1;
  CallUploader uploader(std::move(settings));
  RecordedCall another = testing::writeRecordedCall(folder_, 1798089100, 200);
  uploader.upload(call_);
  uploader.upload(another);
  EXPECT_EQ(uploader.failed(), 1u);
  uploader.service();
  EXPECT_EQ(uploader.sent(), 1u);
  EXPECT_EQ(keptList(), "TRACKRDIO calls/0005/2026/12/24/1798089100-200.json\n");
  clock_.now = 900 * second;
  uploader.service();
  EXPECT_EQ(uploader.sent(), 2u) << "the kept list's next round";
  EXPECT_EQ(keptList(), "");
}

TEST_F(CallUploaderTest, CallsNotYetSentAtTheEndAreKeptForTheNextStart) {
  CallUploader uploader(options({server(CallServerApi::rdioScanner, "TRACKRDIO", "http://127.0.0.1:9/api/call-upload")}));
  uploader.upload(call_);
  uploader.finish();
  EXPECT_EQ(keptList(), "TRACKRDIO calls/0005/2026/12/24/1798089000-100.json\n");
  EXPECT_EQ(uploader.failed(), 0u);
}

// The thread of its own: upload() returns at once, and the call goes out from there.
TEST_F(CallUploaderTest, ItsOwnThreadSendsTheCallsHandedToIt) {
  testing::CallServerDouble double_(folder_, apiKey, "11", "200");
  ASSERT_GT(double_.port(), 0);
  CallUploaderOptions settings = options({server(CallServerApi::rdioScanner, "TRACKRDIO", double_.url("/api/call-upload"))});
  settings.clock = nullptr;
  settings.ownThread = true;
  CallUploader uploader(std::move(settings));
  uploader.upload(call_);
  for (int waited = 0; uploader.sent() == 0 && waited < 1000; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(uploader.sent(), 1u);
  uploader.finish();
  EXPECT_EQ(keptList(), "");
}

// HTTPS: the server's certificate must be trusted and carry the name the URL gives.
TEST_F(CallUploaderTest, HttpsUploadsCheckTheServersCertificateAndName) {
  if (std::system("command -v openssl >/dev/null") != 0) GTEST_SKIP() << "no openssl (Debian package openssl)";
  struct Case {
    const char* subjectName;
    bool trusted;
    bool sent;
  };
  for (const Case& test : {Case{"IP:127.0.0.1", true, true}, Case{"IP:127.0.0.1", false, false},
                           Case{"DNS:elsewhere.example", true, false}}) {
    SCOPED_TRACE(std::string(test.subjectName) + (test.trusted ? " trusted" : " not trusted"));
    const std::string cert = folder_ + "/cert.pem";
    const std::string key = folder_ + "/key.pem";
    const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=zembrix-test -keyout " + key +
                             " -out " + cert + " -addext subjectAltName=" + test.subjectName + " 2>/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    testing::CallServerDouble double_(folder_, apiKey, "11", "200", cert, key);
    ASSERT_GT(double_.port(), 0);
    CallUploaderOptions settings = options({server(
        CallServerApi::rdioScanner, "TRACKRDIO", "https://127.0.0.1:" + std::to_string(double_.port()) + "/api/call-upload")});
    settings.tries = 1;
    // An empty file of certificates trusts none, as the system's store trusts no test certificate.
    std::ofstream(folder_ + "/none.pem").flush();
    settings.http.caFile = test.trusted ? cert : folder_ + "/none.pem";
    CallUploader uploader(std::move(settings));
    uploader.upload(call_);
    uploader.service();
    EXPECT_EQ(uploader.sent(), test.sent ? 1u : 0u);
    if (!test.sent) {
      std::vector<std::string> notices = uploader.takeNotices();
      ASSERT_FALSE(notices.empty());
      EXPECT_NE(notices.back().find("certificate"), std::string::npos) << notices.back();
    }
    std::filesystem::remove(folder_ + "/" + CallUploader::keptListName);
  }
}

}  // namespace
}  // namespace zembrix
