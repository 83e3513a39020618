/*
 * Runs a modem-status watcher against a fake device whose waits return scripted steps at scripted
 * times, so the expected reports are known exactly. A test queues steps, starts the watcher with a
 * recording sink and uses the device's count of waits begun to know how far the watching thread
 * has come. Then it stops the watcher and compares the reports, the missed-change count and the
 * notices. Notices gather outside the fixture, so they are emptied before each test. The later
 * tests cover devices that refuse a request, and how a blocked wait is ended.
 */
#include "platform/devices/modem_watcher.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "doubles/fake_modem_device.h"
#include "doubles/scripted_clock.h"
#include "platform/common/notices.h"

namespace zembrix {
namespace {

using testing::FakeModemDevice;
using testing::RecordingModemSink;
using testing::ScriptedClock;
using Report = RecordingModemSink::Report;
using Step = FakeModemDevice::Step;

constexpr std::uint8_t cts = modemInput::cts;
constexpr std::uint8_t dsr = modemInput::dsr;
constexpr std::uint8_t ri = modemInput::ri;
constexpr std::uint8_t dcd = modemInput::dcd;

class ModemWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override { takeNotices(); }

  // Plays the steps and waits until the watcher is waiting again after the last.
  void play(const std::vector<Step>& steps) {
    for (const Step& step : steps) device.script(step);
    ASSERT_TRUE(watcher.start(sink));
    // Each step ends one wait, so after n steps the watcher begins wait n + 1, which finds nothing
    // to return. Seeing that one begin shows that the last step was handled; stopping earlier
    // could cut off its report.
    ASSERT_TRUE(device.awaitWaitsBegun(static_cast<int>(steps.size()) + 1));
    watcher.stop();
  }

  // Members are destroyed in reverse order, so the watcher goes first, while the sink, device and
  // clock it refers to still exist.
  ScriptedClock clock;
  FakeModemDevice device{clock};
  RecordingModemSink sink;
  ModemWatcher watcher{device, clock, "COM1 (/dev/ttyUSB0)"};
};

TEST_F(ModemWatcherTest, ReportsEveryChangeWithTheTimeItsWaitReturned) {
  // The starting levels are the baseline: with DSR already high, the first step is a change of CTS
  // alone.
  device.setInputs(dsr);
  play({
      {.atNs = 1'000, .inputs = dsr | cts},
      {.atNs = 105'000, .inputs = dsr},
      {.atNs = 209'000, .inputs = 0},              // another pin than the slicer's
      {.atNs = 313'000, .inputs = dcd | ri | cts},  // several at once
      {.atNs = 417'000, .inputs = dcd | ri | cts, .extra = {.cts = 2}},  // no level change
      {.atNs = 521'000, .inputs = dcd | cts},
  });
  // Six steps give five reports. The step at 417'000 has the same levels as the one before, so it
  // is left out although its CTS counter moved.
  std::vector<Report> expected = {
      {dsr | cts, 1'000}, {dsr, 105'000}, {0, 209'000}, {dcd | ri | cts, 313'000}, {dcd | cts, 521'000},
  };
  EXPECT_EQ(sink.reports, expected);
  EXPECT_TRUE(takeNotices().empty());
}

// The levels found at start are what the first wait is compared with. The step at 50 repeats them
// and stays silent; the step at 90 drops CTS and is reported as DCD alone.
TEST_F(ModemWatcherTest, LevelsBeforeStartAreNotReportedAsAChange) {
  device.setInputs(cts | dcd);
  play({{.atNs = 50, .inputs = cts | dcd, .extra = {.dsr = 2}}, {.atNs = 90, .inputs = dcd}});
  EXPECT_EQ(sink.reports, (std::vector<Report>{{dcd, 90}}));
}

struct MissedCase {
  const char* name;
  // What the counters show before the watcher starts, so that only growth from here on can count
  // as missed.
  ModemCounters startCounters;
  // In a step, `extra` is added to the counts its level changes make. CTS rising with an extra of
  // 2 is three counted changes, of which one is seen and two are missed.
  std::vector<Step> steps;
  std::size_t reports;
  std::uint64_t missed;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of its
// type; without it, a failure would print the raw bytes of the struct.
void PrintTo(const MissedCase& c, std::ostream* out) { *out << c.name; }

class ModemWatcherMissedTest : public ModemWatcherTest,
                               public ::testing::WithParamInterface<MissedCase> {};

TEST_P(ModemWatcherMissedTest, CountsChangesTheCountersShowWereMissed) {
  const MissedCase& c = GetParam();
  device.setCounters(c.startCounters);
  play(c.steps);
  EXPECT_EQ(watcher.missedChanges(), c.missed);
  EXPECT_EQ(sink.reports.size(), c.reports);
}

// OnEveryCountedInput adds up the inputs: 2 for CTS, 4 for DSR and 2 for DCD make 8. In
// CounterWraps three counts take CTS from 0xFFFF'FFFF through zero to 2; the 32-bit difference is
// still 3, less one level change seen. In SeenBeforeCounted the level arrives one wait ahead of
// its count, and the late count must not pass for a missed change.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModemWatcherMissedTest,
    ::testing::Values(
        MissedCase{"EveryChangeSeen", {}, {{.atNs = 1, .inputs = cts}, {.atNs = 2, .inputs = 0}}, 2, 0},
        MissedCase{"TwoCountedNoLevelChange", {}, {{.atNs = 1, .inputs = 0, .extra = {.cts = 2}}}, 0, 2},
        MissedCase{"ThreeCountedOneLevelChange", {}, {{.atNs = 1, .inputs = cts, .extra = {.cts = 2}}}, 1, 2},
        MissedCase{"OnEveryCountedInput",
                   {},
                   {{.atNs = 1, .inputs = dsr, .extra = {.cts = 2, .dsr = 4}},
                    {.atNs = 2, .inputs = dsr | dcd, .extra = {.dcd = 2}}},
                   2,
                   8},
        MissedCase{"CounterWraps",
                   {.cts = 0xFFFF'FFFF, .dsr = 0, .dcd = 0},
                   {{.atNs = 1, .inputs = cts, .extra = {.cts = 2}}},
                   1,
                   2},
        MissedCase{"SeenBeforeCounted",
                   {},
                   {{.atNs = 1, .inputs = dcd, .extra = {.dcd = -1}},
                    {.atNs = 2, .inputs = dcd, .extra = {.dcd = 1}}},
                   1,
                   0},
        MissedCase{"RingIndicatorIsNotCounted", {}, {{.atNs = 1, .inputs = ri}, {.atNs = 2, .inputs = 0}}, 2, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModemWatcherTest, DeviceWithoutCountersStillReportsChanges) {
  // ENOTTY is the usual answer to an ioctl that a driver does not have. Here it costs only the
  // counting: the two extra changes stay uncounted and the report still comes.
  device.failReadCounters(ENOTTY);
  play({{.atNs = 10, .inputs = cts, .extra = {.cts = 2}}});
  EXPECT_EQ(sink.reports, (std::vector<Report>{{cts, 10}}));
  EXPECT_EQ(watcher.missedChanges(), 0u);
  EXPECT_EQ(takeNotices(), (std::vector<std::string>{
                               "COM1 (/dev/ttyUSB0): cannot count missed modem-status changes: "
                               "not supported by this device"}));
}

TEST_F(ModemWatcherTest, DeviceWithoutModemLinesIsNotWatched) {
  device.failReadInputs(ENOTTY);
  EXPECT_FALSE(watcher.start(sink));
  // Start gives up before any wait, so no thread is left behind for a device without these lines.
  EXPECT_EQ(device.waitsBegun(), 0);
  EXPECT_EQ(takeNotices(), (std::vector<std::string>{
                               "COM1 (/dev/ttyUSB0): cannot read modem-status lines: not supported by this device"}));
}

struct RefusalCase {
  const char* name;
  int error;
  const char* notice;  // nullptr: the device went away, which its line tells
};
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class ModemWatcherRefusalTest : public ModemWatcherTest,
                                public ::testing::WithParamInterface<RefusalCase> {};

// The first wait succeeds and the second fails. Exactly two waits must have begun, which shows
// that the loop ends on the error and does not retry it.
TEST_P(ModemWatcherRefusalTest, PostsOneNoticeOrKeepsTheLossAndStopsWatching) {
  device.script({.atNs = 7, .inputs = cts});
  device.script({.waitError = GetParam().error});
  ASSERT_TRUE(watcher.start(sink));
  ASSERT_TRUE(watcher.awaitEnd(testing::watcherSafetyLimit)) << "the watcher kept waiting on a refusing device";
  EXPECT_EQ(device.waitsBegun(), 2);
  EXPECT_EQ(sink.reports, (std::vector<Report>{{cts, 7}}));
  // The null notice picks both expectations: a refusal posts its notice and leaves the gone error
  // at 0, a loss such as EIO posts nothing and keeps the error for the line to tell.
  const char* notice = GetParam().notice;
  EXPECT_EQ(takeNotices(), notice ? std::vector<std::string>{notice} : std::vector<std::string>{});
  EXPECT_EQ(watcher.deviceGoneError(), notice ? 0 : GetParam().error);
  watcher.stop();
  // The thread had already ended by itself, so stop() has no wait to interrupt.
  EXPECT_EQ(device.interruptsSent(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ModemWatcherRefusalTest,
    ::testing::Values(
        RefusalCase{"InvalidArgument", EINVAL,
                    "COM1 (/dev/ttyUSB0): cannot wait for modem-status changes: not supported by this device"},
        RefusalCase{"NotATypewriter", ENOTTY,
                    "COM1 (/dev/ttyUSB0): cannot wait for modem-status changes: not supported by this device"},
        RefusalCase{"NoIoctlCommand", noIoctlCommandError,
                    "COM1 (/dev/ttyUSB0): cannot wait for modem-status changes: not supported by this device"},
        RefusalCase{"Unplugged", EIO, nullptr}, RefusalCase{"NoSuchDevice", ENODEV, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModemWatcherTest, StopEndsAWaitInProgress) {
  ASSERT_TRUE(watcher.start(sink));
  ASSERT_TRUE(device.awaitWaitsBegun(1));
  watcher.stop();
  // At least one, not exactly one, because stop() repeats the interrupt until the wait has ended.
  EXPECT_GE(device.interruptsSent(), 1);
  EXPECT_EQ(device.waitsBegun(), 1);
  EXPECT_TRUE(sink.reports.empty());
  EXPECT_TRUE(takeNotices().empty());
}

TEST_F(ModemWatcherTest, StopRepeatsAnInterruptLostBeforeTheWaitBlocked) {
  // Holds the watcher between beginning its wait and blocking in it. An interrupt sent in that gap
  // wakes nothing, so a stop() that sent only one would wait forever.
  device.holdWaitEntry();
  ASSERT_TRUE(watcher.start(sink));
  ASSERT_TRUE(device.awaitWaitsBegun(1));
  std::promise<void> stopped;
  // stop() does not return while the wait entry is held, so it needs its own thread while the test
  // lets the entry go.
  std::thread stopper([&] {
    watcher.stop();
    stopped.set_value();
  });
  ASSERT_TRUE(device.awaitInterruptsSent(1));
  device.releaseWaitEntry();  // the first interrupt is gone; the wait now blocks
  auto done = stopped.get_future();
  bool stoppedInTime = done.wait_for(testing::watcherSafetyLimit) == std::future_status::ready;
  // Without this, a stop() that never ends would hang the join below, and the test could not
  // report its failure.
  if (!stoppedInTime) device.rescue();
  stopper.join();
  EXPECT_TRUE(stoppedInTime) << "stop() sent one interrupt and never again";
  EXPECT_GE(device.interruptsSent(), 2);
}

TEST_F(ModemWatcherTest, DestroyingAWaitingWatcherEndsItsThread) {
  auto owned = std::make_unique<ModemWatcher>(device, clock, "COM2 (/dev/ttyS1)");
  ASSERT_TRUE(owned->start(sink));
  ASSERT_TRUE(device.awaitWaitsBegun(1));
  owned.reset();
  EXPECT_GE(device.interruptsSent(), 1);
}

TEST_F(ModemWatcherTest, RestartReportsToTheNewSinkOnly) {
  device.script({.atNs = 5, .inputs = dsr});
  ASSERT_TRUE(watcher.start(sink));
  ASSERT_TRUE(device.awaitWaitsBegun(2));
  RecordingModemSink second;
  ASSERT_TRUE(watcher.start(second));
  device.script({.atNs = 9, .inputs = 0});
  // The first run began waits 1 and 2. The restart ends wait 2 and begins wait 3, which returns
  // the new step, so wait 4 shows it was handled.
  ASSERT_TRUE(device.awaitWaitsBegun(4));
  // `second` is destroyed before the fixture's watcher, so the watcher must stop reporting to it
  // before the test ends.
  watcher.stop();
  EXPECT_EQ(sink.reports, (std::vector<Report>{{dsr, 5}}));
  EXPECT_EQ(second.reports, (std::vector<Report>{{0, 9}}));
}

}  // namespace
}  // namespace zembrix
