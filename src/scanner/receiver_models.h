// The receiver models, one const row each: the name TRACKSCAN gives, the
// default line speed, the CI-V address, the start-up commands, the tune form
// and the release command. The row's receiver sends what its row says; a class
// of its own exists only where a model does more (the PCR1000's handshake,
// RIGCTL's network link), and the row names how its receiver is made.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/net/tcp_client.h"
#include "scanner/scanner.h"
#include "scanner/tune_commands.h"

namespace zembrix {

// Where the receiver is: its serial port, or for RIGCTL its network address
// (TRACKSCANHOST).
inline constexpr std::string_view defaultRigctlAddress = "127.0.0.1:4532";
class SpanReceiver;
struct ReceiverConnection {
  ComPort* port = nullptr;
  NetworkAddress networkAddress{"127.0.0.1", 4532};
  SpanReceiver* spanReceiver = nullptr;  // TRACKSCAN=IQ's demodulator, when the input is IQ
};

// A start-up or release command: text as it stands, or a CI-V command with its
// data, sent in a frame with the model's address. Empty: none.
struct ModelCommand {
  static constexpr ModelCommand text(std::string_view bytes) { return {false, bytes}; }
  static constexpr ModelCommand civ(std::string_view commandAndData) { return {true, commandAndData}; }
  std::string bytesFor(std::uint8_t civAddress) const {
    return civFramed ? civFrame(civAddress, bytes) : std::string(bytes);
  }

  bool civFramed = false;
  std::string_view bytes;
};

struct ReceiverModel;
// The receiver of a row; nullptr when it cannot be made.
using MakeReceiver = std::unique_ptr<Scanner> (*)(const ReceiverModel& model, const ReceiverConnection& connection,
                                                  double bitsPerSecond);
std::unique_ptr<Scanner> makeTableScanner(const ReceiverModel& model, const ReceiverConnection& connection,
                                          double bitsPerSecond);

struct ReceiverModel {
  std::string_view name;
  // Names compared on their first characters only (any case); 0 compares the whole name.
  int prefixLength = 0;
  int defaultBitsPerSecond = 0;
  std::uint8_t civAddress = 0;
  // Sent when the receiver is made, in order, up to the first empty one.
  std::array<ModelCommand, 4> startUp{};
  TuneForm tune = nullptr;  // none: no channel ever gets a command
  ModelCommand release{};   // sent at exit
  bool networked = false;   // reached at TRACKSCANHOST, not on a serial port
  bool insideIq = false;    // a demodulator inside the IQ span, on no port
  MakeReceiver make = &makeTableScanner;
};

// Every model, in the order TRACKSCAN names are compared.
std::span<const ReceiverModel> receiverModels();
// The row of that exact name, or nullptr.
const ReceiverModel* receiverModel(std::string_view name);

// A model whose bytes all come from its row.
class TableScanner : public Scanner {
 public:
  // Attaches the port at the rate, then sends the row's start-up commands.
  TableScanner(const ReceiverModel& model, ComPort* receiverPort, double bitsPerSecond);
  TuneCommand buildTuneCommand(std::string_view frequencyText) const override;
  void release() override;

  const ReceiverModel& model() const { return model_; }

 protected:
  void sendStartUp() override;

 private:
  void sendModelCommand(const ModelCommand& command);

  const ReceiverModel& model_;
};

// Agrees its rate with the receiver at 9600 bit/s first, and sends volume and
// squelch to it.
class PCR1000 : public TableScanner {
 public:
  PCR1000(const ReceiverModel& model, ComPort* receiverPort, double bitsPerSecond);
  void setVolume(int value) override;
  void setSquelch(int value) override;

  // The rate both sides run at after the handshake.
  double agreedBitsPerSecond() const { return agreedBitsPerSecond_; }

 protected:
  void sendStartUp() override;

 private:
  void handshake();
  void sendLevel(std::string_view prefix, int value);

  std::string_view rateCommand_;
  double agreedBitsPerSecond_;
};

}  // namespace zembrix
