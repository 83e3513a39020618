#include "events/event_json.h"
#include "events/event_outputs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode/message_mask.h"

namespace zembrix {
namespace {

// 2026-11-14T22:13:20.125Z
constexpr std::int64_t sceneMs = 1794694400125;

struct LineCase {
  const char* name;
  TrackerEvent event;
  std::int64_t unixMs;
  std::uint16_t systemId;
  const char* line;
};

TEST(EventJsonTest, EventsBecomeFlatObjectsWithTimeKindAndSystemFirst) {
  const std::vector<LineCase> cases{
      {"no fields", {EventKind::siteConfirmed, {}}, sceneMs, 0x2A,
       R"({"time":"2026-11-14T22:13:20.125Z","event":"site_confirmed","system":42})"},
      {"every value type",
       {EventKind::callStart,
        {{"channel", std::int64_t{3}}, {"digital", true}, {"emergency", false}, {"target_title", std::string("Fire")}}},
       sceneMs, 1,
       R"({"time":"2026-11-14T22:13:20.125Z","event":"call_start","system":1,"channel":3,"digital":true,)"
       R"("emergency":false,"target_title":"Fire"})"},
      {"negative number and whole second",
       {EventKind::callEnd, {{"duration_ms", std::int64_t{-5}}}}, 1794694400000, 0,
       R"({"time":"2026-11-14T22:13:20.000Z","event":"call_end","system":0,"duration_ms":-5})"},
      {"decoder state", decoderStateEvent({990, 10, 0x7FFFFFF, true, 2, 5, {}, false, 165, {}}), sceneMs, 0x2A,
       R"({"time":"2026-11-14T22:13:20.125Z","event":"decoder_state","system":42,"quality":99,"good_messages":990,)"
       R"("bad_messages":10,"mask":134217727,"mask_decided":true,"mask_name":"S","correct":false,)"
       R"("addressing":"?","addressing_decided":false,"unplaced_messages":0,"data_lost":2,)"
       R"("frames":165,"events_dropped":5})"},
      {"decoder state correcting", decoderStateEvent({990, 10, 0x7FFFFFF, true, 2, 5, {}, true, 0, false}),
       sceneMs, 0x2A,
       R"({"time":"2026-11-14T22:13:20.125Z","event":"decoder_state","system":42,"quality":99,"good_messages":990,)"
       R"("bad_messages":10,"mask":134217727,"mask_decided":true,"mask_name":"S","correct":true,)"
       R"("addressing":"?","addressing_decided":false,"unplaced_messages":0,"data_lost":2,)"
       R"("frames":0,"receiver_link_up":false,"events_dropped":5})"},
      {"decoder state of an EA site",
       decoderStateEvent({990, 10, 0x0A000000, true, 0, 0, {}, false, 0, {}, true, true, 7}), sceneMs, 243,
       R"({"time":"2026-11-14T22:13:20.125Z","event":"decoder_state","system":243,"quality":99,"good_messages":990,)"
       R"("bad_messages":10,"mask":167772160,"mask_decided":true,"mask_name":"E","correct":false,)"
       R"("addressing":"EA","addressing_decided":true,"unplaced_messages":7,"data_lost":0,"frames":0,)"
       R"("events_dropped":0})"},
      {"before 1970", {EventKind::holdChange, {}}, -1, 0,
       R"({"time":"1969-12-31T23:59:59.999Z","event":"hold_change","system":0})"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(eventJsonLine(c.event, c.unixMs, c.systemId), c.line);
  }
}

TEST(EventJsonTest, TitlesAreEscapedIntoValidJson) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"Fire \"North\"", R"("Fire \"North\"")"},
      {"C:\\radio", R"("C:\\radio")"},
      {"a\nb\rc\td", R"("a\nb\rc\td")"},
      {std::string("nul\0bell\a", 9), R"("nul\u0000bell\u0007")"},
      {"del\x7f", R"("del\u007f")"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xbb", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xbb\""},  // UTF-8 kept
      {"caf\xe9", R"("caf\u00e9")"},              // a Latin-1 byte
      {"\xc3", R"("\u00c3")"},                    // a sequence cut short at the end
      {"\xc3(", R"("\u00c3(")"},                  // a lead without its continuation
      {"\xc0\xaf", R"("\u00c0\u00af")"},          // an overlong slash
      {"\xed\xa0\x80", R"("\u00ed\u00a0\u0080")"},  // a surrogate
      {"\xf4\x90\x80\x80", R"("\u00f4\u0090\u0080\u0080")"},  // above U+10FFFF
  };
  for (const auto& [text, json] : cases) {
    SCOPED_TRACE(json);
    EXPECT_EQ(jsonString(text), json);
  }
}

TEST(EventJsonTest, DecoderStateNamesTheMaskAsTheStatusRowShowsIt) {
  struct Case {
    std::uint32_t mask;
    bool decided;
    const char* name;
  };
  const Case cases[] = {{eskMask, false, "?"}, {noMask, false, "?"}, {eskMask, true, "E"}, {noMask, true, "S"}};
  for (const Case& c : cases) {
    DecoderStateFigures figures;
    figures.mask = c.mask;
    figures.maskDecided = c.decided;
    std::string line = eventJsonLine(decoderStateEvent(figures), 0, 0);
    EXPECT_NE(line.find(",\"mask\":" + std::to_string(c.mask) + ","), std::string::npos) << line;
    EXPECT_NE(line.find(std::string(",\"mask_name\":\"") + c.name + "\","), std::string::npos) << line;
  }
}

TEST(EventJsonTest, EveryKindHasItsOwnName) {
  EXPECT_STREQ(eventKindName(EventKind::decoderState), "decoder_state");
  EXPECT_STREQ(eventKindName(EventKind::patchGroupAdded), "patch_group_added");
  EXPECT_STREQ(eventKindName(EventKind::holdChange), "hold_change");
}

// An output that keeps what it got, with a drop count the test sets.
class KeptOutput : public EventOutput {
 public:
  KeptOutput(std::vector<std::string>& lines, const char* field) : lines_(lines), field_(field) {}
  void deliver(const StampedEvent& event) override { lines_.push_back(std::to_string(event.systemId) + " " + event.line); }
  std::uint64_t dropped() const override { return dropped_; }
  const char* droppedField() const override { return field_; }
  std::string dropNotice(std::uint64_t dropped) const override {
    return std::string(field_) + " " + std::to_string(dropped);
  }
  std::uint64_t dropped_ = 0;

 private:
  std::vector<std::string>& lines_;
  const char* field_;
};

TEST(EventFanOutTest, EveryOutputGetsTheSameLineStampedWithTheClockAndTheCurrentSystem) {
  std::int64_t clockMs = sceneMs;
  std::uint16_t system = 7;
  std::vector<std::string> first, second;
  EventFanOut events([&] { return clockMs; }, [&] { return system; });
  events.add(std::make_unique<KeptOutput>(first, eventsDroppedField));
  events.add(std::make_unique<KeptOutput>(second, "mqtt_dropped"));
  events.publish({EventKind::channelLearned, {{"channel", std::int64_t{4}}}});
  clockMs += 1500;
  system = 8;
  events.publish({EventKind::siteConfirmed, {}});
  const std::vector<std::string> expected{
      R"(7 {"time":"2026-11-14T22:13:20.125Z","event":"channel_learned","system":7,"channel":4})",
      R"(8 {"time":"2026-11-14T22:13:21.625Z","event":"site_confirmed","system":8})"};
  EXPECT_EQ(first, expected);
  EXPECT_EQ(second, expected);
}

TEST(EventFanOutTest, EachOutputsDropsGoUnderItsOwnFieldAndAreToldOnlyWhenTheyGrow) {
  std::vector<std::string> lines;
  EventFanOut events([] { return sceneMs; }, [] { return std::uint16_t{1}; });
  auto lineOutput = std::make_unique<KeptOutput>(lines, eventsDroppedField);
  auto brokerOutput = std::make_unique<KeptOutput>(lines, "mqtt_dropped");
  KeptOutput& ownLines = *lineOutput;
  KeptOutput& broker = *brokerOutput;
  events.add(std::move(lineOutput));
  events.add(std::move(brokerOutput));
  broker.dropped_ = 5;
  EXPECT_EQ(events.newDropNotices(), std::vector<std::string>{"mqtt_dropped 5"});
  EXPECT_TRUE(events.newDropNotices().empty());
  ownLines.dropped_ = 2;
  EXPECT_EQ(events.newDropNotices(), std::vector<std::string>{"events_dropped 2"});

  DecoderStateFigures figures;
  events.addDropsTo(figures);
  const std::string line = eventJsonLine(decoderStateEvent(figures), sceneMs, 1);
  EXPECT_NE(line.find(R"("events_dropped":2,"mqtt_dropped":5})"), std::string::npos) << line;
}

}  // namespace
}  // namespace zembrix
