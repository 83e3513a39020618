#pragma once

#include <cstdint>
#include <vector>

#include "platform/pc/serial_line.h"

namespace zembrix::testing {

// A serial line that records what the UART asks of it and whose modem inputs
// the test changes, as a watcher would report them.
class FakeSerialLine : public SerialLine {
 public:
  struct Framing {
    int dataBits;
    char parity;
    int stopBits;
    bool operator==(const Framing&) const = default;
  };

  void setSpeed(unsigned bitsPerSecond) override { speeds.push_back(bitsPerSecond); }
  void setFraming(int dataBits, char parity, int stopBits) override {
    framings.push_back({dataBits, parity, stopBits});
  }
  void setModemControl(bool dtrOn, bool rtsOn) override {
    dtr = dtrOn;
    rts = rtsOn;
    ++modemControlCalls;
  }
  void write(std::uint8_t byte) override { written.push_back(byte); }
  bool transmitterReady() override { return ready; }
  std::uint8_t modemInputs() override { return inputs; }
  void watchModemInputs(ModemStatusSink* s) override { sink = s; }
  std::uint64_t missedChanges() const override { return missed; }
  int deviceGoneError() override { return goneError; }
  void serviceDevice() override { ++serviceCalls; }

  // A level change at a moment on the program clock.
  void change(std::uint8_t newInputs, std::int64_t timeNs) {
    inputs = newInputs;
    if (sink) sink->modemInputsChanged(newInputs, timeNs);
  }

  std::vector<unsigned> speeds;
  std::vector<Framing> framings;
  std::vector<std::uint8_t> written;
  bool dtr = false;
  bool rts = false;
  int modemControlCalls = 0;
  bool ready = true;
  std::uint8_t inputs = 0;
  ModemStatusSink* sink = nullptr;
  std::uint64_t missed = 0;
  // Set to an errno value to unplug the device.
  int goneError = 0;
  int serviceCalls = 0;
};

}  // namespace zembrix::testing
