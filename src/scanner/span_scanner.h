// TRACKSCAN=IQ: the receiver is a demodulator inside the IQ span the control
// channel comes in, tuned by frequency as RIGCTL is. A channel the span does
// not hold gets no command, so the calls on it are not followed.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "scanner/receiver_models.h"

namespace zembrix {

// The demodulator's side, as the receiver sees it (the IQ chain is above this folder).
class SpanReceiver {
 public:
  virtual ~SpanReceiver() = default;
  virtual bool holds(double channelHz) const = 0;
  virtual void tuneTo(double channelHz) = 0;
  virtual void park() = 0;
};

class SpanScanner : public TableScanner, private CommandLink {
 public:
  SpanScanner(const ReceiverModel& model, SpanReceiver& receiver);

  TuneCommand buildTuneCommand(std::string_view frequencyText) const override;
  std::string untunedReason(std::string_view frequencyText) const override;

 private:
  void sendCommand(std::string_view bytes) override;
  void forgetLatestCommand() override;

  SpanReceiver& receiver_;
};

// Needs the connection's span receiver; nullptr without one.
std::unique_ptr<Scanner> makeSpanScanner(const ReceiverModel& model, const ReceiverConnection& connection,
                                         double bitsPerSecond);

}  // namespace zembrix
