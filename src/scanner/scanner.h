// The audio receiver that follows calls, behind one interface. A channel's tune
// command is built once, when the channel gets its frequency, and kept with the
// channel; following a call then only sends bytes already there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "scanner/tune_command.h"

namespace zembrix {

class ComPort;

// Where a receiver's bytes go when it is not on a serial port.
class CommandLink {
 public:
  virtual ~CommandLink() = default;
  virtual void sendCommand(std::string_view bytes) = 0;
  // Parked without a park frequency: no frequency is the one to be on now.
  virtual void forgetLatestCommand() = 0;
};

class Scanner {
 public:
  static constexpr int initialVolume = 130;
  static constexpr int initialSquelch = 80;
  // The park label is written like a channel's: three flag characters, then
  // the frequency text, in at most 12 characters.
  static constexpr std::size_t parkFlagCount = 3;
  static constexpr std::size_t maxParkLabelLength = 12;

  Scanner() = default;
  virtual ~Scanner() = default;
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  // The model's command for a frequency text ("851.0125"); no command when the
  // text holds no "." or a frequency the model cannot take. Sends nothing.
  virtual TuneCommand buildTuneCommand(std::string_view frequencyText) const = 0;
  // Why a frequency that reads well got no command, for the operator; empty
  // when it got one or the model tells no reason.
  virtual std::string untunedReason(std::string_view) const { return {}; }
  // The radio menu has stored the value already; models that can set it send it.
  virtual void setVolume(int value) { volume = value; }
  virtual void setSquelch(int value) { squelch = value; }
  // Lets the receiver go at exit.
  virtual void release() {}
  // While a receiver on a network link cannot be reached: the line that says
  // so. Empty when it can, and for a receiver on a serial port.
  virtual std::string linkDownNotice() const { return ""; }

  void attachPort(ComPort* receiverPort, double bitsPerSecond);
  // Sends a channel's command, or parks when given null. The command tuned
  // already costs nothing; an empty one is tuned without sending.
  void tune(const TuneCommand* command);
  // Sends the park command (every time) and forgets the tuned command.
  void park();
  // The receiver's line is back after its device went away, so what was sent
  // meanwhile was lost: sends the tuned command again, or the park command
  // when there is none.
  void retune();
  // The receiver's device came back after it went away, and the receiver most
  // likely lost its power with it: sends what start-up sent, with the volume
  // and squelch as they are now, then retunes.
  void restart();
  // The park label, "cdv%8.4lf" of TRACKSCANPARK; a label longer than a
  // channel's is refused and parking stays off.
  bool setParkLabel(std::string_view label);

  // The command of the channel last tuned; null when parked or before the first call.
  const TuneCommand* tunedCommand = nullptr;
  std::string parkLabel;
  TuneCommand parkCommand;
  ComPort* port = nullptr;
  std::int32_t parkEnabled = 0;
  std::int32_t volume = initialVolume;
  std::int32_t squelch = initialSquelch;

 protected:
  // What the model sends to a receiver just switched on; the constructor sends it once.
  virtual void sendStartUp() {}
  // Counted bytes, sent as given (they may hold 0).
  void send(std::string_view bytes);
  void attachLink(CommandLink* link) { link_ = link; }

 private:
  CommandLink* link_ = nullptr;
};

// No receiver attached: no channel ever has a command and nothing is sent.
class NOSCANNER : public Scanner {
 public:
  NOSCANNER() = default;
  TuneCommand buildTuneCommand(std::string_view frequencyText) const override;
};

}  // namespace zembrix
