// The call history over a day of a busy site: 120,000 calls (more than one a
// second, each with a caller and a second one) from their events into the
// database, counted in the process's CPU time with the writer's thread, as
// a share of the day; and the filtered queries the history page makes over it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "events/event_outputs.h"
#include "history/call_history.h"
#include "history/history_database.h"

namespace zembrix {
namespace {

constexpr int callsInTheDay = 120'000;
constexpr std::int64_t dayStartMs = 1'798'070'400'000;  // 2026-12-24 00:00 UTC
constexpr double daySeconds = 86'400;
constexpr std::int64_t spacingMs = 86'400'000 / callsInTheDay;

std::string benchFolder(const char* name) {
  std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                 ("zembrix-history-bench-" + std::string(name) + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder.string();
}

void deliver(CallHistory& history, TrackerEvent event, std::int64_t unixMs) {
  const std::string line;
  history.deliver(StampedEvent{event, unixMs, 5, line});
}

void followTheDay(CallHistory& history) {
  for (std::int64_t i = 0; i < callsInTheDay; ++i) {
    const std::int64_t startMs = dayStartMs + i * spacingMs;
    const std::int64_t channel = 2 + i % 26;
    const std::int64_t group = 100 + i % 400;
    const std::int64_t radio = 1000 + i % 5000;
    deliver(history,
            {EventKind::callStart,
             {{"channel", channel}, {"kind", std::string(i % 50 ? "group" : "individual")}, {"digital", false},
              {"emergency", i % 97 == 0}, {"patch", false}, {"target", group},
              {"target_title", std::string("Police North District")}, {"caller", radio},
              {"caller_title", std::string("[#0064]Unit of the group")}}},
            startMs);
    deliver(history, {EventKind::callerChange, {{"channel", channel}, {"caller", radio + 1}}}, startMs + 2000);
    deliver(history,
            {EventKind::callEnd,
             {{"channel", channel}, {"target", group}, {"duration_ms", std::int64_t{4500}}, {"reason", std::string("ended")}}},
            startMs + 4500);
  }
}

void historyTakesABusyDay(benchmark::State& state) {
  const std::string folder = benchFolder("day");
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(historyFileName(folder, 5));
    state.ResumeTiming();
    CallHistory history(folder, CallHistory::defaultCapacity, CallHistory::WhenFull::wait);
    followTheDay(history);
    history.finish();
    if (history.stopped() || history.dropped()) state.SkipWithError("the history lost calls");
  }
  state.counters["calls"] = callsInTheDay;
  // CPU seconds for a day of calls over the seconds of the day: the share of one core.
  state.counters["core_share"] = benchmark::Counter(daySeconds, benchmark::Counter::kIsIterationInvariantRate |
                                                                        benchmark::Counter::kInvert);
  std::filesystem::remove_all(folder);
}
BENCHMARK(historyTakesABusyDay)->Iterations(2)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// One day's database, made once for the queries.
const std::string& busyDay() {
  static const std::string file = [] {
    const std::string folder = benchFolder("query");
    CallHistory history(folder, CallHistory::defaultCapacity, CallHistory::WhenFull::wait);
    followTheDay(history);
    history.finish();
    return historyFileName(folder, 5);
  }();
  return file;
}

void queryTheDay(benchmark::State& state, CallFilter filter, bool hourly) {
  HistoryOpened opened = HistoryDatabase::open(busyDay(), true);
  if (!opened.database) {
    state.SkipWithError(opened.result.why.c_str());
    return;
  }
  filter.sinceMs = dayStartMs;
  std::size_t found = 0;
  for (auto _ : state) {
    found = hourly ? opened.database->hourlyCounts(filter).size() : opened.database->calls(filter).size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["rows"] = static_cast<double>(found);
}

void queryAllCalls(benchmark::State& state) { queryTheDay(state, CallFilter{}, false); }
void queryOneGroup(benchmark::State& state) {
  CallFilter filter;
  filter.group = 151;
  queryTheDay(state, filter, false);
}
void queryOneRadio(benchmark::State& state) {
  CallFilter filter;
  filter.radio = 1500;
  queryTheDay(state, filter, false);
}
void queryEmergenciesOnOneChannel(benchmark::State& state) {
  CallFilter filter;
  filter.channel = 7;
  filter.emergencyOnly = true;
  queryTheDay(state, filter, false);
}
void hourlyCountsOfOneGroup(benchmark::State& state) {
  CallFilter filter;
  filter.group = 151;
  queryTheDay(state, filter, true);
}
void hourlyCountsOfEveryCall(benchmark::State& state) { queryTheDay(state, CallFilter{}, true); }
BENCHMARK(queryAllCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(queryOneGroup)->Unit(benchmark::kMillisecond);
BENCHMARK(queryOneRadio)->Unit(benchmark::kMillisecond);
BENCHMARK(queryEmergenciesOnOneChannel)->Unit(benchmark::kMillisecond);
BENCHMARK(hourlyCountsOfOneGroup)->Unit(benchmark::kMillisecond);
BENCHMARK(hourlyCountsOfEveryCall)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zembrix
