// One serial port whose data and control outputs go to one line while its
// modem-status inputs come from another (a scanner on the port's tty while
// the slicer pin is driven by audio).
#pragma once

#include <memory>

#include "platform/pc/serial_line.h"

namespace zembrix {

class CombinedLine : public SerialLine {
 public:
  CombinedLine(std::unique_ptr<SerialLine> data, std::unique_ptr<SerialLine> inputs)
      : data_(std::move(data)), inputs_(std::move(inputs)) {}

  void setSpeed(unsigned bitsPerSecond) override { data_->setSpeed(bitsPerSecond); }
  void setFraming(int dataBits, char parity, int stopBits) override { data_->setFraming(dataBits, parity, stopBits); }
  void setModemControl(bool dtr, bool rts) override { data_->setModemControl(dtr, rts); }
  void write(std::uint8_t byte) override { data_->write(byte); }
  bool transmitterReady() override { return data_->transmitterReady(); }
  std::uint8_t modemInputs() override { return inputs_->modemInputs(); }
  void watchModemInputs(ModemStatusSink* sink) override { inputs_->watchModemInputs(sink); }
  std::uint64_t missedChanges() const override { return inputs_->missedChanges(); }
  int deviceGoneError() override {
    int error = data_->deviceGoneError();
    return error ? error : inputs_->deviceGoneError();
  }
  void serviceDevice() override {
    data_->serviceDevice();
    inputs_->serviceDevice();
  }

 private:
  std::unique_ptr<SerialLine> data_;
  std::unique_ptr<SerialLine> inputs_;
};

}  // namespace zembrix
