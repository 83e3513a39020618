// The web view's costs with every channel of a busy site in a call and the
// calls list full: the picture taking one event (on the main thread, for every
// event) and the picture written out as JSON (on the server's thread, at most
// ten times a second).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "events/event_json.h"
#include "events/web_picture.h"

namespace zembrix {
namespace {

TrackerEvent busyCall(std::int64_t channel, std::int64_t group) {
  return {EventKind::callStart,
          {{"channel", channel},
           {"frequency", std::string("851.0125")},
           {"kind", std::string("group")},
           {"digital", false},
           {"emergency", false},
           {"patch", false},
           {"target", group},
           {"target_title", std::string("Police North District")},
           {"caller", group + 1000},
           {"caller_title", std::string("[#0064]Unit of the group")},
           {"target_colour", std::int64_t{11}},
           {"caller_colour", std::int64_t{7}}}};
}

const std::string line = "{}";
constexpr std::int64_t startMs = 1'766'552'400'000;

WebPicture busyPicture() {
  WebPicture picture;
  for (std::int64_t channel = 2; channel <= 27; ++channel) {
    TrackerEvent event = busyCall(channel, 100 + channel);
    picture.apply({event, startMs, 5, line});
  }
  return picture;
}

void pictureTakesAnEvent(benchmark::State& state) {
  WebPicture picture = busyPicture();
  std::vector<TrackerEvent> events;
  for (std::int64_t i = 0; i < 260; ++i) events.push_back(busyCall(2 + i % 26, 200 + i));
  std::size_t next = 0;
  std::int64_t ms = startMs;
  for (auto _ : state) {
    picture.apply({events[next], ms += 30, 5, line});
    next = (next + 1) % events.size();
  }
}
BENCHMARK(pictureTakesAnEvent);

void pictureAsJson(benchmark::State& state) {
  const WebPicture picture = busyPicture();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string json = picture.json();
    bytes = json.size();
    benchmark::DoNotOptimize(json.data());
  }
  state.counters["json_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(pictureAsJson);

// What one open page is sent in a minute of a busy site: every channel in
// use, a call starting (and the one before it on that channel ending) every
// 100 ms, a caller change every 200 ms and the decoder's state each second,
// with an update at each of the ten a second. Counted as the whole picture at
// each update and as the changes the page is now sent.
void pageBytesPerMinute(benchmark::State& state) {
  std::size_t wholeBytes = 0;
  std::size_t changeBytes = 0;
  for (auto _ : state) {
    WebPicture picture = busyPicture();
    picture.takeChanges();
    wholeBytes = 0;
    changeBytes = 0;
    std::int64_t ms = startMs;
    for (int update = 0; update < 600; ++update) {
      std::int64_t channel = 2 + update % 26;
      ms += 100;
      picture.apply({{EventKind::callEnd, {{"channel", channel}, {"duration_ms", std::int64_t{2600}}}}, ms, 5, line});
      picture.apply({busyCall(channel, 300 + update % 50), ms, 5, line});
      if (update % 2 == 0) {
        TrackerEvent caller{EventKind::callerChange,
                            {{"channel", 2 + (update + 13) % 26}, {"caller", std::int64_t{5000} + update},
                             {"caller_title", std::string("Unit of the group")}}};
        picture.apply({caller, ms, 5, line});
      }
      if (update % 10 == 0) {
        TrackerEvent decoder{EventKind::decoderState, {{"quality", std::int64_t{90} + update % 7}}};
        picture.apply({decoder, ms, 5, line});
      }
      constexpr std::size_t framing = sizeof("data: \n\n") - 1;
      wholeBytes += picture.json().size() + framing;
      changeBytes += picture.takeChanges().size() + framing;
    }
    benchmark::DoNotOptimize(changeBytes);
  }
  state.counters["whole_picture_bytes_per_minute"] = static_cast<double>(wholeBytes);
  state.counters["changes_bytes_per_minute"] = static_cast<double>(changeBytes);
}
BENCHMARK(pageBytesPerMinute)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zembrix
