// A generated scene followed into the web view's read-only pages: /metrics
// passes promtool's check and its counters are the decoder-state event's
// figures, and the call history's pages give the scene's calls, to a browser
// of this server only.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>

#include "doubles/audio_scripted_source.h"
#include "doubles/ids_test_files.h"
#include "doubles/raw_http.h"
#include "doubles/ui_screen_test.h"
#include "events/event_targets.h"
#include "history/call_history.h"
#include "history/history_pages.h"
#include "pipeline/audio_decoding.h"
#include "pipeline/recording_follower.h"
#include "platform/common/notices.h"
#include "synth/audio_synth.h"
#include "synth/scenes.h"

namespace zembrix {
namespace {

constexpr std::uint32_t startTime = 1798089000;

// What the outputs were told: the last decoder state, and the calls started and ended.
class TallyOutput : public EventOutput {
 public:
  void deliver(const StampedEvent& stamped) override {
    if (stamped.event.kind == EventKind::decoderState) lastState = stamped.event;
    if (stamped.event.kind == EventKind::callStart) ++started;
    if (stamped.event.kind == EventKind::callEnd) ++ended;
  }
  std::uint64_t dropped() const override { return 0; }
  const char* droppedField() const override { return eventsDroppedField; }
  std::string dropNotice(std::uint64_t) const override { return ""; }

  std::optional<TrackerEvent> lastState;
  int started = 0;
  int ended = 0;
};

std::int64_t figureOf(const TrackerEvent& event, const char* name) {
  const EventValue* value = eventField(event, name);
  return value && std::holds_alternative<std::int64_t>(*value) ? std::get<std::int64_t>(*value) : -1;
}

// The value of one sample of the scrape; -1 when it has none.
std::int64_t sampleOf(const std::string& scrape, const std::string& series) {
  std::size_t at = scrape.find("\n" + series + " ");
  if (at == std::string::npos) return -1;
  return std::stoll(scrape.substr(at + series.size() + 2));
}

std::string get(int port, const std::string& target, const std::string& host = "127.0.0.1") {
  return testing::askOnce(port, "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
}

std::string bodyOf(const std::string& answer) {
  std::size_t at = answer.find("\r\n\r\n");
  return at == std::string::npos ? "" : answer.substr(at + 4);
}

class SceneWebPagesTest : public testing::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    dir.write("0005Sys.txt", "Demo \"County\" \\ Site\nPLAN=8\n   851.0125,1\n");
    dir.write("0005Grp.txt", ";VER=3\n0064,0,0,\"Fire Dispatch\",0,0,0\n00c9,0,0,\"Police North\",0,0,0\n");
    WebServerOpened opened = openWebServer(WebAddress{"127.0.0.1", 0});
    ASSERT_TRUE(opened.server) << opened.error;
    server = opened.server.get();
    port = server->port();
    auto history = std::make_unique<CallHistory>(dir.folder(), CallHistory::defaultCapacity, CallHistory::WhenFull::wait);
    callHistory = history.get();
    HistoryPages::addTo(*server, std::make_shared<HistoryPages>(history->place()));
    auto tally = std::make_unique<TallyOutput>();
    told = tally.get();
    events.add(std::move(tally));
    events.add(std::move(history));
    events.add(std::make_unique<WebOutput>(std::move(opened.server)));
  }
  void TearDown() override {
    recording.reset();
    events.close();
    takeNotices();
    ScreenTest::TearDown();
  }

  void follow(double seconds) {
    std::vector<SynthFrame> frames = framesForSeconds(findScene("demo")->frames, seconds, 9600);
    appendClosingFrames(frames);
    AudioSynthOptions audio;
    audio.snrDb = 20;
    auto source = std::make_unique<testing::ScriptedAudioSource>(
        synthAudio(synthFrameBits(frames, SiteKind::standard), audio), audio.sampleRateHz);
    recording.emplace(dir.folder(), MaskMode::automatic, startTime);
    AudioDecodeSession session(std::move(source), AudioDecodeOptions{"", 9600, 48000, false, MaskMode::automatic},
                               [this](const TimedMessage& timed) { recording->accept(timed); });
    ASSERT_EQ(session.error(), "");
    recording->sendEventsTo(&events, [this, &session](DecoderStateFigures& figures) {
      figures.frames = session.frames();
      events.addDropsTo(figures);
    });
    session.run();
    recording->finish();
    callHistory->finish();
  }

  testing::IdsTempDir dir;
  EventFanOut events{[this] { return recording ? recording->nowMs() : 0; },
                     [this] { return recording ? recording->dispatcher().currentSiteId().value_or(0) : 0; }};
  WebServer* server = nullptr;
  int port = 0;
  TallyOutput* told = nullptr;
  CallHistory* callHistory = nullptr;
  std::optional<RecordingFollower> recording;
};

TEST_F(SceneWebPagesTest, MetricsPassPromtoolAndTheirCountersAreTheDecoderStatesFigures) {
  follow(30);
  ASSERT_TRUE(told->lastState);
  const TrackerEvent& state = *told->lastState;
  const std::string answer = get(port, "/metrics");
  ASSERT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  EXPECT_NE(answer.find("Content-Type: text/plain; version=0.0.4"), std::string::npos);
  const std::string scrape = "\n" + bodyOf(answer);

  const char* promtool = std::getenv("ZEMBRIX_PROMTOOL") ? std::getenv("ZEMBRIX_PROMTOOL") : "promtool";
  if (std::system((std::string("command -v ") + promtool + " >/dev/null").c_str()) == 0) {
    const std::string file = dir.write("metrics.txt", scrape.substr(1));
    EXPECT_EQ(std::system((std::string(promtool) + " check metrics <" + file + " 2>" + dir.file("lint")).c_str()), 0)
        << dir.read("lint") << scrape;
  } else {
    ADD_FAILURE() << "no promtool (Debian's prometheus package) to check the scrape with";
  }

  const std::vector<std::pair<const char*, std::string>> counters{
      {"good_messages", "zembrix_messages_total{result=\"good\"}"},
      {"bad_messages", "zembrix_messages_total{result=\"bad\"}"},
      {"frames", "zembrix_frames_total"},
      {"data_lost", "zembrix_data_lost_total"},
      {"quality", "zembrix_message_quality"},
      {"events_dropped", "zembrix_events_dropped_total{output=\"events\"}"},
      {"history_dropped", "zembrix_events_dropped_total{output=\"history\"}"},
      {"web_dropped", "zembrix_events_dropped_total{output=\"web\"}"},
  };
  for (const auto& [field, series] : counters) {
    SCOPED_TRACE(field);
    EXPECT_EQ(sampleOf(scrape, series), figureOf(state, field));
  }
  EXPECT_GT(figureOf(state, "good_messages"), 1000);
  EXPECT_GT(figureOf(state, "frames"), 500);
  EXPECT_EQ(sampleOf(scrape, "zembrix_uploads_failed_total"), 0);
  const std::int64_t started = sampleOf(scrape, "zembrix_calls_started_total{kind=\"group\"}") +
                               sampleOf(scrape, "zembrix_calls_started_total{kind=\"individual\"}") +
                               sampleOf(scrape, "zembrix_calls_started_total{kind=\"interconnect\"}") +
                               sampleOf(scrape, "zembrix_calls_started_total{kind=\"all-call\"}");
  EXPECT_EQ(started, told->started);
  EXPECT_GT(sampleOf(scrape, "zembrix_calls_started_total{kind=\"individual\"}"), 0);
  EXPECT_EQ(sampleOf(scrape, "zembrix_calls_active"), told->started - told->ended);
  EXPECT_NE(scrape.find(R"(zembrix_site_info{description="E-GE",site="0005",title="Demo \"County\" \\ Site"} 1)"),
            std::string::npos)
      << scrape;
  EXPECT_EQ(scrape.find("target"), std::string::npos) << "no series per talkgroup";
}

TEST_F(SceneWebPagesTest, TheHistoryPagesGiveTheScenesCallsToThisServersPagesOnly) {
  follow(30);
  ASSERT_GT(told->ended, 0);
  const std::string all = bodyOf(get(port, "/history/calls?hours=24&limit=1000"));
  std::regex callStart("\"start_ms\":");
  EXPECT_EQ(std::distance(std::sregex_iterator(all.begin(), all.end(), callStart), std::sregex_iterator()), told->ended)
      << all;
  EXPECT_NE(all.find(R"("target":100,"target_title":"Fire Dispatch")"), std::string::npos) << all;

  const std::string fire = bodyOf(get(port, "/history/summary?group=%230064"));
  EXPECT_EQ(fire.rfind(R"({"kind":"group","id":100,"title":"Fire Dispatch","calls":[{)", 0), 0u) << fire;
  EXPECT_NE(fire.find(R"("hours":[{"hour":"2026-12-24T05:00:00.000Z","calls":)"), std::string::npos) << fire;
  const std::string none = bodyOf(get(port, "/history/calls?group=200&radio=1"));
  EXPECT_TRUE(none.ends_with(R"(,"calls":[]})")) << none;

  const std::vector<std::pair<std::string, std::string>> refused{
      {"/history/calls?hours=999", "HTTP/1.1 400"},
      {"/history/calls?group=70000", "HTTP/1.1 400"},
      {"/history/calls?group=%ZZ", "HTTP/1.1 400"},
      {"/history/summary?hours=2", "HTTP/1.1 400"},
  };
  for (const auto& [target, status] : refused) EXPECT_EQ(get(port, target).rfind(status, 0), 0u) << target;
  EXPECT_EQ(get(port, "/history/calls", "evil.example").rfind("HTTP/1.1 403", 0), 0u);
  EXPECT_EQ(get(port, "/metrics", "evil.example").rfind("HTTP/1.1 403", 0), 0u);
}

}  // namespace
}  // namespace zembrix
