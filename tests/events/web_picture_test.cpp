#include "events/web_picture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "events/event_json.h"

namespace zembrix {
namespace {

constexpr std::int64_t startMs = 1'766'552'400'000;  // 2025-12-24T05:00:00Z

struct Timed {
  std::int64_t atMs;  // after startMs
  TrackerEvent event;
};

TrackerEvent callStart(std::int64_t channel, std::int64_t target, const char* title, std::int64_t caller = 0,
                       bool patch = false) {
  return {EventKind::callStart,
          {{"channel", channel},
           {"frequency", std::string("85") + std::to_string(channel)},
           {"kind", std::string("group")},
           {"digital", false},
           {"emergency", false},
           {"patch", patch},
           {"target", target},
           {"target_title", std::string(title)},
           {"target_afs", std::string(target == 100 ? "00-124" : "01-091")},
           {"caller", caller},
           {"caller_title", std::string(caller ? "Unit" : "")},
           {"target_colour", std::int64_t{12}},
           {"caller_colour", std::int64_t{7}}}};
}

TrackerEvent callerChange(std::int64_t channel, std::int64_t caller, const char* title) {
  return {EventKind::callerChange,
          {{"channel", channel}, {"caller", caller}, {"caller_title", std::string(title)}, {"caller_colour", std::int64_t{9}}}};
}

TrackerEvent callEnd(std::int64_t channel, std::int64_t target, std::int64_t durationMs) {
  return {EventKind::callEnd, {{"channel", channel}, {"target", target}, {"duration_ms", durationMs}}};
}

TrackerEvent followed(std::int64_t channel) {
  return {EventKind::followedCall, {{"channel", channel}, {"target", std::int64_t{0}}}};
}

std::string play(const std::vector<Timed>& events, std::size_t callsKept = WebPicture::defaultCallsKept) {
  WebPicture picture(callsKept);
  for (const Timed& timed : events) {
    std::string line = eventJsonLine(timed.event, startMs + timed.atMs, 5);
    picture.apply(StampedEvent{timed.event, startMs + timed.atMs, 5, line});
  }
  return picture.json();
}

// The text of one member of the picture, up to where the next begins.
std::string member(const std::string& json, const std::string& name, const std::string& next) {
  std::size_t from = json.find("\"" + name + "\":");
  std::size_t to = next.empty() ? json.size() - 1 : json.find(",\"" + next + "\":", from);
  if (from == std::string::npos || to == std::string::npos) return "<no " + name + ">";
  from += name.size() + 3;
  return json.substr(from, to - from);
}

std::string call(const std::string& channel, const std::string& target, const std::string& caller,
                 const std::string& startAt, bool patch = false) {
  return "{\"channel\":" + channel + ",\"kind\":\"group\",\"digital\":false,\"emergency\":false,\"patch\":" +
         (patch ? "true" : "false") + "," + target + "," + caller + ",\"start\":\"2025-12-24T05:00:" + startAt +
         "Z\",\"start_ms\":" + std::to_string(startMs + std::stoll(startAt.substr(0, 2)) * 1000);
}
const std::string fire = "\"target\":100,\"target_title\":\"Fire\",\"target_colour\":12,\"target_afs\":\"00-124\"";
const std::string police =
    "\"target\":201,\"target_title\":\"Police\",\"target_colour\":12,\"target_afs\":\"01-091\"";
const std::string noCaller = "\"caller\":0,\"caller_title\":\"\",\"caller_colour\":7";
const std::string unit = "\"caller\":1234,\"caller_title\":\"Unit\",\"caller_colour\":7";
const std::string otherUnit = "\"caller\":4321,\"caller_title\":\"Engine 4\",\"caller_colour\":9";

struct PictureCase {
  const char* name;
  std::vector<Timed> events;
  std::string channels;
  std::string calls;
};

TEST(WebPictureTest, EventSequencesGiveTheChannelTableAndTheLastCalls) {
  const std::string onChannel2 = ",\"frequency\":\"852\",\"state\":\"call\"";
  const std::vector<PictureCase> cases = {
      {"a call starts",
       {{0, callStart(2, 100, "Fire")}},
       "[" + call("2", fire, noCaller, "00.000") + onChannel2 + ",\"followed\":false}]",
       "[" + call("2", fire, noCaller, "00.000") + ",\"duration_ms\":null}]"},
      {"the caller changes in the table and in the list",
       {{0, callStart(2, 100, "Fire")}, {1500, callerChange(2, 4321, "Engine 4")}},
       "[" + call("2", fire, otherUnit, "00.000") + onChannel2 + ",\"followed\":false}]",
       "[" + call("2", fire, otherUnit, "00.000") + ",\"duration_ms\":null}]"},
      {"a call ends with its duration and leaves the channel idle",
       {{0, callStart(2, 100, "Fire", 1234)}, {8000, callEnd(2, 100, 7966)}},
       "[{\"channel\":2,\"frequency\":\"852\",\"state\":\"idle\",\"followed\":false}]",
       "[" + call("2", fire, unit, "00.000") + ",\"duration_ms\":7966}]"},
      {"a patch call is marked",
       {{0, callStart(3, 201, "Police", 0, true)}},
       "[" + call("3", police, noCaller, "00.000", true) + ",\"frequency\":\"853\",\"state\":\"call\",\"followed\":false}]",
       "[" + call("3", police, noCaller, "00.000", true) + ",\"duration_ms\":null}]"},
      {"the followed call is marked, and unmarked when the receiver parks",
       {{0, callStart(2, 100, "Fire")}, {0, callStart(3, 201, "Police")}, {100, followed(3)},
        {200, followed(2)}, {300, followed(0)}, {400, followed(3)}},
       "[" + call("2", fire, noCaller, "00.000") + onChannel2 + ",\"followed\":false}," +
           call("3", police, noCaller, "00.000") + ",\"frequency\":\"853\",\"state\":\"call\",\"followed\":true}]",
       "[" + call("3", police, noCaller, "00.000") + ",\"duration_ms\":null}," + call("2", fire, noCaller, "00.000") +
           ",\"duration_ms\":null}]"},
      {"a reused channel shows the new call; the old one keeps its duration",
       {{0, callStart(2, 100, "Fire")}, {2000, callEnd(2, 100, 2000)}, {5000, callStart(2, 201, "Police")}},
       "[" + call("2", police, noCaller, "05.000") + onChannel2 + ",\"followed\":false}]",
       "[" + call("2", police, noCaller, "05.000") + ",\"duration_ms\":null}," + call("2", fire, noCaller, "00.000") +
           ",\"duration_ms\":2000}]"},
      {"a call replaced without an end is ended where the next starts",
       {{0, callStart(2, 100, "Fire")}, {3000, callStart(2, 201, "Police")}},
       "[" + call("2", police, noCaller, "03.000") + onChannel2 + ",\"followed\":false}]",
       "[" + call("2", police, noCaller, "03.000") + ",\"duration_ms\":null}," + call("2", fire, noCaller, "00.000") +
           ",\"duration_ms\":3000}]"},
      {"the control channel, a channel of the system file and a learned channel have their frequencies",
       {{0, {EventKind::controlChannel, {{"channel", std::int64_t{1}}, {"frequency", std::string("851")}}}},
        {0, {EventKind::channelKnown, {{"channel", std::int64_t{3}}, {"frequency", std::string("852")}}}},
        {0, {EventKind::channelLearned, {{"channel", std::int64_t{4}}, {"frequency", std::string("0x004")}}}}},
       "[{\"channel\":1,\"frequency\":\"851\",\"state\":\"control\",\"followed\":false},"
       "{\"channel\":3,\"frequency\":\"852\",\"state\":\"idle\",\"followed\":false},"
       "{\"channel\":4,\"frequency\":\"0x004\",\"state\":\"idle\",\"followed\":false}]",
       "[]"},
  };
  for (const PictureCase& c : cases) {
    std::string json = play(c.events);
    EXPECT_EQ(member(json, "channels", "calls"), c.channels) << c.name;
    EXPECT_EQ(member(json, "calls", ""), c.calls) << c.name;
  }
}

TEST(WebPictureTest, TheCallsListKeepsOnlyTheNewest) {
  std::vector<Timed> events;
  for (std::int64_t i = 0; i < 5; ++i) events.push_back({i * 1000, callStart(2, 100 + i, "Fire")});
  std::string calls = member(play(events, 3), "calls", "");
  EXPECT_NE(calls.find("\"target\":104"), std::string::npos) << calls;
  EXPECT_NE(calls.find("\"target\":102"), std::string::npos) << calls;
  EXPECT_EQ(calls.find("\"target\":101"), std::string::npos) << calls;
  EXPECT_LT(calls.find("\"target\":104"), calls.find("\"target\":103")) << "newest first";
}

TEST(WebPictureTest, TheSiteAndTheDecoderStatusComeFromTheirEvents) {
  TrackerEvent site{EventKind::siteConfirmed,
                    {{"site", std::int64_t{5}}, {"description", std::string("E-GE")},
                     {"title", std::string("Demo <b>County</b>")}}};
  TrackerEvent state{EventKind::decoderState,
                     {{"quality", std::int64_t{97}}, {"mask", std::int64_t{0xA0}}, {"mask_decided", true},
                      {"mask_name", std::string("S")}, {"data_lost", std::int64_t{3}}}};
  std::string json = play({{0, callStart(2, 100, "Fire")}, {10, site}, {5000, state}});
  EXPECT_EQ(member(json, "site", "decoder"), R"({"system":5,"description":"E-GE","title":"Demo <b>County</b>"})");
  EXPECT_EQ(member(json, "decoder", "channels"), R"({"quality":97,"mask":160,"mask_decided":true,"mask_name":"S","data_lost":3})");
  EXPECT_EQ(member(json, "channels", "calls"), "[]") << "a new site's system starts with no channels";
  EXPECT_EQ(member(json, "time", "time_ms"), "\"2025-12-24T05:00:05.000Z\"");
}

// Each update holds what changed since the one before, and no more.
TEST(WebPictureTest, ChangesHoldWhatChangedSinceTheLastTime) {
  WebPicture picture;
  auto apply = [&](std::int64_t atMs, const TrackerEvent& event) {
    picture.apply(StampedEvent{event, startMs + atMs, 5, eventJsonLine(event, startMs + atMs, 5)});
  };
  for (std::int64_t channel = 2; channel <= 9; ++channel) apply(0, callStart(channel, 100 + channel, "Fire"));
  picture.takeChanges();
  struct Step {
    const char* name;
    std::vector<TrackerEvent> events;
    std::string channels;  // the channel numbers in the update
    std::string calls;     // the targets of its calls
    bool decoder;
  };
  TrackerEvent state{EventKind::decoderState, {{"quality", std::int64_t{97}}, {"mask_name", std::string("S")}}};
  const std::vector<Step> steps = {
      {"nothing happened", {}, "", "", false},
      {"a call ends", {callEnd(4, 104, 900)}, "4", "104", false},
      {"a call starts where another goes on", {callStart(5, 300, "Police")}, "5", "300 105", false},
      {"the caller changes", {callerChange(6, 77, "Engine")}, "6", "106", false},
      {"the receiver follows another call", {followed(7), followed(8)}, "7 8", "", false},
      {"the decoder's state changes", {state}, "", "", true},
      {"the same state again", {state}, "", "", false},
  };
  std::int64_t atMs = 1000;
  for (const Step& step : steps) {
    for (const TrackerEvent& event : step.events) apply(atMs += 100, event);
    std::string update = picture.takeChanges();
    EXPECT_EQ(update.rfind("{\"changes\":true,", 0), 0u) << step.name << ": " << update;
    std::string channels, calls;
    std::string list = member(update, "channels", "calls");
    for (std::size_t at = list.find("{\"channel\":"); at != std::string::npos; at = list.find("{\"channel\":", at + 1)) {
      channels += (channels.empty() ? "" : " ") + list.substr(at + 11, list.find_first_of(",}", at) - at - 11);
    }
    list = member(update, "calls", "");
    for (std::size_t at = list.find("\"target\":"); at != std::string::npos; at = list.find("\"target\":", at + 1)) {
      calls += (calls.empty() ? "" : " ") + list.substr(at + 9, list.find(',', at) - at - 9);
    }
    EXPECT_EQ(channels, step.channels) << step.name << ": " << update;
    EXPECT_EQ(calls, step.calls) << step.name << ": " << update;
    EXPECT_EQ(update.find("\"decoder\":") != std::string::npos, step.decoder) << step.name << ": " << update;
  }
  apply(atMs += 100, {EventKind::siteConfirmed, {{"site", std::int64_t{6}}}});
  EXPECT_EQ(picture.takeChanges(), picture.json()) << "a new site's picture comes whole";
}

}  // namespace
}  // namespace zembrix

namespace zembrix {
namespace {

TrackerEvent recorded(const std::string& path) {
  return {EventKind::callRecorded, {{"path", path}, {"duration_ms", std::int64_t{3000}}}};
}

// A recording finds its call by the target and start its name gives; one of
// another target, or started far from any listed call, gives none a recording.
TEST(WebPictureTest, ARecordedCallCarriesItsRecording) {
  const std::int64_t startSeconds = startMs / 1000;
  const std::string day = "calls/0005/2025/12/24/";
  const std::string mine = day + std::to_string(startSeconds + 1) + "-100.wav";
  std::string json = play({{0, callStart(2, 100, "Fire")},
                           {0, callStart(3, 200, "Police")},
                           {3000, callEnd(2, 100, 3000)},
                           {3100, recorded(mine)},
                           {3200, recorded(day + std::to_string(startSeconds) + "-300.wav")},
                           {3300, recorded(day + std::to_string(startSeconds + 60) + "-200.wav")}});
  std::string calls = member(json, "calls", "");
  EXPECT_NE(calls.find("\"target\":100,"), std::string::npos);
  EXPECT_NE(calls.find("\"recording\":\"" + mine + "\""), std::string::npos) << calls;
  EXPECT_EQ(calls.find("-300.wav"), std::string::npos);
  EXPECT_EQ(calls.find("-200.wav"), std::string::npos) << "a minute from its call's start";
}

}  // namespace
}  // namespace zembrix
