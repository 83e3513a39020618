// The serial receiver models. Most are data: start-up commands, release
// command, tune rule and CI-V address in one const row each; a class names its
// row and overrides only what its bytes need beyond that.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "scanner/scanner.h"
#include "scanner/tune_commands.h"

namespace zembrix {

struct ReceiverModel;
using TuneRule = std::string (*)(const ReceiverModel& model, const ChannelFrequency& frequency);

struct ReceiverModel {
  // Sent by the constructor, in order; the list ends at the first empty one.
  std::array<std::string_view, 4> startUp;
  std::string_view release;  // sent at exit; empty: nothing
  TuneRule tune;
  bool counted;  // the tune command is counted bytes, not text
  std::uint8_t address = 0;           // CI-V receiver address
  std::uint8_t frequencyOpcode = 0;   // CI-V command that sets the frequency
};

// A model whose bytes all come from its row.
class TableScanner : public Scanner {
 public:
  TuneCommand buildTuneCommand(std::string_view frequencyText) const override;
  void release() override;

 protected:
  // Attaches the port at the rate, then sends the row's start-up commands.
  TableScanner(const ReceiverModel& model, ComPort* receiverPort, double bitsPerSecond);

 private:
  const ReceiverModel& model_;
};

class R10 : public TableScanner {
 public:
  R10(ComPort* receiverPort, double bitsPerSecond);
};
class R8500 : public TableScanner {
 public:
  R8500(ComPort* receiverPort, double bitsPerSecond);
};
class R7100 : public TableScanner {
 public:
  R7100(ComPort* receiverPort, double bitsPerSecond);
};
class R7000 : public TableScanner {
 public:
  R7000(ComPort* receiverPort, double bitsPerSecond);
};
class OPTO : public TableScanner {
 public:
  OPTO(ComPort* receiverPort, double bitsPerSecond);
};
class OPTOCOM : public TableScanner {
 public:
  OPTOCOM(ComPort* receiverPort, double bitsPerSecond);
};
class FRG9600 : public TableScanner {
 public:
  FRG9600(ComPort* receiverPort, double bitsPerSecond);
};
class AR3000 : public TableScanner {
 public:
  AR3000(ComPort* receiverPort, double bitsPerSecond);
};
class AR3000A : public TableScanner {
 public:
  AR3000A(ComPort* receiverPort, double bitsPerSecond);
};
class Kenwood : public TableScanner {
 public:
  Kenwood(ComPort* receiverPort, double bitsPerSecond);
};
class Uniden : public TableScanner {
 public:
  Uniden(ComPort* receiverPort, double bitsPerSecond);
};

// The AOR receivers share their tune and release commands.
class AORScanner : public TableScanner {
 protected:
  using TableScanner::TableScanner;
};
class AR8000 : public AORScanner {
 public:
  AR8000(ComPort* receiverPort, double bitsPerSecond);
};
class AR8200 : public AORScanner {
 public:
  AR8200(ComPort* receiverPort, double bitsPerSecond);
};
class AR5000 : public AORScanner {
 public:
  AR5000(ComPort* receiverPort, double bitsPerSecond);
};
class AR2700 : public AORScanner {
 public:
  AR2700(ComPort* receiverPort, double bitsPerSecond);
};

// Agrees its rate with the receiver at 9600 bit/s first, and sends volume and
// squelch to it.
class PCR1000 : public TableScanner {
 public:
  PCR1000(ComPort* receiverPort, double bitsPerSecond);
  void setVolume(int value) override;
  void setSquelch(int value) override;

  // The rate both sides run at after the handshake.
  double agreedBitsPerSecond() const { return agreedBitsPerSecond_; }

 private:
  void sendLevel(std::string_view prefix, int value);

  double agreedBitsPerSecond_;
};

}  // namespace zembrix
