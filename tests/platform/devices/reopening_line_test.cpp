/*
 * Tests a serial line that outlives its device: it notices the loss, looks for the device again
 * and gives the new one the settings the port asked for. A test unplugs a fake device by setting
 * its goneError and plugs one in by filling `plugged`, which the opener hands over at the next
 * attempt. The looking is done in serviceDevice(), so nothing happens until the test moves the
 * scripted clock and makes a pass, directly or through VirtualPc. The last two tests put a ComPort
 * with an interrupt handler on top.
 */
#include "platform/devices/reopening_line.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "doubles/fake_modem_device.h"
#include "doubles/fake_serial_line.h"
#include "doubles/scripted_clock.h"
#include "platform/common/notices.h"
#include "platform/pc/machine.h"
#include "platform/pc/virtual_pc.h"
#include "serial/com_port.h"

namespace zembrix {
namespace {

using testing::FakeSerialLine;
using testing::RecordingModemSink;
using testing::ScriptedClock;
using Report = RecordingModemSink::Report;

constexpr std::int64_t oneSecondNs = 1'000'000'000;
// The text in brackets is that of EIO, so this fits only losses with that error; the ENODEV case
// below spells out its own.
const std::string goneNotice = "COM2 (/dev/ttyUSB0): device gone (Input/output error), waiting for it";
const std::string backNotice = "COM2 (/dev/ttyUSB0): device back";

// A device the test unplugs and plugs in again: the opener finds `plugged` when it is set.
class ReopeningLineTest : public ::testing::Test {
 protected:
  void SetUp() override { takeNotices(); }

  // The line owns the first device; `first` only observes it and must not be used once another
  // device has taken its place.
  std::unique_ptr<SerialLine> makeLine() {
    auto made = std::make_unique<FakeSerialLine>();
    first = made.get();
    return std::make_unique<ReopeningLine>(
        "COM2 (/dev/ttyUSB0)", std::move(made),
        [this]() -> std::unique_ptr<SerialLine> {
          ++attempts;
          // Moving leaves `plugged` empty, so a device is handed over once. With nothing plugged
          // in this returns null, which counts as a failed attempt.
          return std::move(plugged);
        },
        clock);
  }
  // The returned pointer stays good after the opener gives the device away, since moving the owner
  // does not move the object.
  FakeSerialLine* plugIn() {
    plugged = std::make_unique<FakeSerialLine>();
    return plugged.get();
  }
  // Many passes a second, as the main loop makes them.
  void runPasses(SerialLine& line, int seconds) {
    for (int second = 0; second < seconds; ++second) {
      for (int pass = 0; pass < 50; ++pass) {
        line.serviceDevice();
        // Time moves after the pass, by 20 ms, so a run of 3 seconds makes its passes at 0 to 2.98
        // s and never one at 3 s.
        clock.advance(oneSecondNs / 50);
      }
    }
  }

  ScriptedClock clock;
  FakeSerialLine* first = nullptr;
  std::unique_ptr<FakeSerialLine> plugged;
  int attempts = 0;
};

TEST_F(ReopeningLineTest, AGoneDeviceIsToldOnceLookedForEverySecondAndGetsItsSettingsBack) {
  std::unique_ptr<SerialLine> line = makeLine();
  int returns = 0;
  // onReturn() is not part of SerialLine; the cast holds because makeLine() builds a
  // ReopeningLine.
  static_cast<ReopeningLine&>(*line).onReturn([&] { ++returns; });
  RecordingModemSink sink;
  line->setSpeed(9600);
  line->setFraming(8, 'N', 2);
  line->setModemControl(true, false);
  line->watchModemInputs(&sink);
  line->write('a');
  first->missed = 3;
  runPasses(*line, 2);
  EXPECT_EQ(takeNotices(), std::vector<std::string>{}) << "a device that is there is left alone";
  EXPECT_EQ(attempts, 0);

  first->goneError = EIO;
  runPasses(*line, 1);
  EXPECT_EQ(takeNotices(), std::vector<std::string>{goneNotice});
  EXPECT_EQ(line->deviceGoneError(), EIO);
  // This byte goes nowhere: the next device must receive only what is written after its return.
  line->write('b');
  EXPECT_TRUE(line->transmitterReady()) << "a port waiting for an absent device would hang its sender";
  EXPECT_EQ(line->modemInputs(), 0);

  // Starts the count afresh, so that only the steady rate is checked and not when the first look
  // after the loss was made.
  attempts = 0;
  runPasses(*line, 5);
  EXPECT_EQ(attempts, 5) << "looked for once a second, not once a pass";
  EXPECT_EQ(takeNotices(), std::vector<std::string>{}) << "told once, not once per attempt";

  FakeSerialLine* second = plugIn();
  // Added to the 3 of the first device, this gives the total of 5 checked at the end.
  second->missed = 2;
  runPasses(*line, 1);
  EXPECT_EQ(takeNotices(), std::vector<std::string>{backNotice});
  EXPECT_EQ(returns, 1);
  EXPECT_EQ(line->deviceGoneError(), 0);
  // One entry each for speed and framing: the settings are handed on once, in their last state.
  EXPECT_EQ(second->speeds, std::vector<unsigned>{9600});
  EXPECT_EQ(second->framings, (std::vector<FakeSerialLine::Framing>{{8, 'N', 2}}));
  EXPECT_TRUE(second->dtr);
  EXPECT_FALSE(second->rts);
  EXPECT_EQ(second->sink, &sink) << "the returning device is watched again";
  line->write('c');
  EXPECT_EQ(second->written, std::vector<std::uint8_t>{'c'});
  second->change(modemInput::dcd, 77);
  EXPECT_EQ(sink.reports, (std::vector<Report>{{modemInput::dcd, 77}}));
  EXPECT_EQ(line->missedChanges(), 5u) << "the changes the first device missed still count";
}

// An adapter not plugged in at start: the port is set up and watched as usual,
// and the device plugged in later gets it all.
TEST_F(ReopeningLineTest, ADeviceNotThereAtStartIsWaitedForAndGetsWhatThePortAskedFor) {
  ReopeningLine line("COM2 (/dev/ttyUSB0)", ENOENT, "No such file or directory",
                     [this]() -> std::unique_ptr<SerialLine> {
                       ++attempts;
                       return std::move(plugged);
                     },
                     clock);
  // This constructor takes the open error in place of a device and posts its notice at once,
  // before any pass.
  EXPECT_EQ(takeNotices(), std::vector<std::string>{
                               "COM2 (/dev/ttyUSB0): cannot open (No such file or directory), waiting for it"});
  int returns = 0;
  line.onReturn([&] { ++returns; });
  RecordingModemSink sink;
  line.setSpeed(38400);
  line.setFraming(8, 'N', 1);
  line.setModemControl(true, true);
  line.watchModemInputs(&sink);
  line.write('a');
  EXPECT_FALSE(line.deviceThere());
  EXPECT_EQ(line.deviceGoneError(), ENOENT);
  EXPECT_TRUE(line.transmitterReady()) << "start-up must not hang on a port without its device";
  EXPECT_EQ(line.modemInputs(), 0);

  runPasses(line, 3);
  // The passes run from 0 to 2.98 s after construction, so the looks fall at 1 s and 2 s; the
  // third is due in the next run.
  EXPECT_EQ(attempts, 2) << "looked for a second after start, then once a second";
  EXPECT_EQ(takeNotices(), std::vector<std::string>{}) << "told once, at start";
  EXPECT_EQ(returns, 0);

  FakeSerialLine* device = plugIn();
  runPasses(line, 1);
  EXPECT_EQ(takeNotices(), std::vector<std::string>{backNotice});
  EXPECT_EQ(returns, 1);
  EXPECT_EQ(line.deviceGoneError(), 0);
  EXPECT_EQ(device->speeds, std::vector<unsigned>{38400});
  EXPECT_EQ(device->framings, (std::vector<FakeSerialLine::Framing>{{8, 'N', 1}}));
  EXPECT_TRUE(device->dtr && device->rts);
  EXPECT_EQ(device->written, std::vector<std::uint8_t>{}) << "what was written before it was there is gone";
  device->change(modemInput::dsr, 5);
  EXPECT_EQ(sink.reports, (std::vector<Report>{{modemInput::dsr, 5}}));

  device->goneError = EIO;
  runPasses(line, 1);
  EXPECT_EQ(takeNotices(), std::vector<std::string>{goneNotice}) << "and it can be unplugged like any other";
}

// A plain global, because the interrupt hook takes a function pointer and the handler has no
// object to keep its count in.
int slicerInterrupts = 0;
void countSlicerInterrupt() {
  ++slicerInterrupts;
  inPort(0x2FD);  // the capture handler reads the line status too
  // Reading the modem status register of COM2 clears its pending change, as on a real UART, so
  // that a later change can raise the interrupt again.
  inPort(0x2FE);
}

// Through the UART: the slicer's pin raises its interrupt again once the
// device is back, and the receiver on another port keeps its bytes meanwhile.
TEST_F(ReopeningLineTest, TheSlicerPinInterruptsAgainAfterItsDeviceComesBack) {
  FakeSerialLine* receiver = nullptr;
  // COM2 gets the line that reopens and the other port a plain fake, so a loss on one can be seen
  // to leave the other alone.
  VirtualPc pc(clock, [&](int com) -> std::unique_ptr<SerialLine> {
    if (com == 2) return makeLine();
    auto made = std::make_unique<FakeSerialLine>();
    receiver = made.get();
    return made;
  });
  Machine previous = machine();
  // The port code reaches the hardware through this global. The virtual PC is local, so the old
  // value has to be put back before it goes; the inner block destroys the ports first, while it is
  // still installed.
  machine() = Machine{&pc, &pc, &pc};
  {
    ComPort slicer(2);
    ComPort scanner(1);
    slicer.hookInterrupt(&countSlicerInterrupt);
    // Bit 3 of the interrupt enable register turns on modem-status interrupts.
    slicer.setInterruptEnable(0x08);
    slicer.setIrqEnabled(true);
    slicerInterrupts = 0;
    first->change(modemInput::cts, 10);
    EXPECT_EQ(slicerInterrupts, 1);

    first->goneError = ENODEV;
    clock.advance(oneSecondNs);
    pc.serviceLines();
    scanner.sendByte('x');
    FakeSerialLine* second = plugIn();
    clock.advance(oneSecondNs);
    pc.serviceLines();
    ASSERT_NE(second->sink, nullptr);
    second->change(0, 20);
    // One more interrupt for everything since the first check. CTS was last reported high by the
    // first device, so a report of no inputs from the second is a change.
    EXPECT_EQ(slicerInterrupts, 2);
    EXPECT_EQ(receiver->written, std::vector<std::uint8_t>{'x'});
    // One call for each serviceLines(), made whether or not the other port has its device.
    EXPECT_EQ(receiver->serviceCalls, 2);
    EXPECT_EQ(takeNotices(), (std::vector<std::string>{
                                 "COM2 (/dev/ttyUSB0): device gone (No such device), waiting for it", backNotice}));
    slicer.restoreInterrupt();
  }
  machine() = previous;
}

TEST_F(ReopeningLineTest, ASlicerPinWhoseDeviceWasNotThereAtStartInterruptsOnceItIsPluggedIn) {
  VirtualPc pc(clock, [&](int) -> std::unique_ptr<SerialLine> {
    return std::make_unique<ReopeningLine>(
        "COM2 (/dev/ttyUSB0)", ENOENT, "No such file or directory",
        [this]() -> std::unique_ptr<SerialLine> { return std::move(plugged); }, clock);
  });
  Machine previous = machine();
  machine() = Machine{&pc, &pc, &pc};
  {
    ComPort slicer(2);
    slicer.hookInterrupt(&countSlicerInterrupt);
    slicer.setInterruptEnable(0x08);
    slicer.setIrqEnabled(true);
    slicerInterrupts = 0;
    FakeSerialLine* device = plugIn();
    // The first look is due one second after the line was made, so a single pass now finds the
    // device.
    clock.advance(oneSecondNs);
    pc.serviceLines();
    ASSERT_NE(device->sink, nullptr) << "the pin is watched once its device is there";
    device->change(modemInput::cts, 30);
    EXPECT_EQ(slicerInterrupts, 1);
    // The test sets no speed; this one comes from the port's own set-up, done before any device
    // was there.
    EXPECT_EQ(device->speeds, std::vector<unsigned>{9600}) << "the speed the port was set to while it waited";
    slicer.restoreInterrupt();
  }
  machine() = previous;
  // Drops the notices of the wait and the return, which are checked elsewhere.
  takeNotices();
}

}  // namespace
}  // namespace zembrix
