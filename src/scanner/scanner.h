// The audio receiver that follows calls, behind one interface. A channel's tune
// command is built once, when the channel gets its frequency, and stored in
// the channel record; following a call then only sends bytes already there.
#pragma once

#include <cstdint>
#include <string_view>

#include "system/frequency_assignment.h"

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
  // The "*" of the tuned channel sits between its frequency and its priority.
  static constexpr int markerOffset = 11;

  Scanner() = default;
  virtual ~Scanner() = default;
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  // Empties the record's command, then (when its label holds a ".") writes the
  // model's command for the label's frequency. Sends nothing.
  virtual void buildTuneCommand(frequencyAssignment& channel) = 0;
  // The radio menu has stored the value already; models that can set it send it.
  virtual void setVolume(int value) { volume = value; }
  virtual void setSquelch(int value) { squelch = value; }
  // Lets the receiver go at exit.
  virtual void release() {}

  void attachPort(ComPort* receiverPort, double bitsPerSecond);
  // Follows the channel (moving the marker and sending its command), or parks
  // when given null. The channel tuned already costs nothing.
  void tune(frequencyAssignment* channel);
  // Sends the park command (every time) and forgets the tuned channel.
  void park();
  // The park record's label, "cdv%8.4lf" of TRACKSCANPARK; a label that does
  // not fit the record is refused and parking stays off.
  bool setParkLabel(std::string_view label);

  frequencyAssignment* tunedChannel = nullptr;
  frequencyAssignment parkChannel;
  ComPort* port = nullptr;
  std::int32_t parkEnabled = 0;
  std::int32_t volume = initialVolume;
  std::int32_t squelch = initialSquelch;

 protected:
  // Counted bytes, sent as given (they may hold 0).
  void send(std::string_view bytes);
  void sendStoredCommand(const frequencyAssignment& channel);
  void attachLink(CommandLink* link) { link_ = link; }

 private:
  void drawMarker(const frequencyAssignment& channel, char marker) const;

  CommandLink* link_ = nullptr;
  bool markerShown_ = false;
};

// No receiver attached: no channel ever has a command and nothing is sent.
class NOSCANNER : public Scanner {
 public:
  NOSCANNER() = default;
  void buildTuneCommand(frequencyAssignment& channel) override;
};

}  // namespace zembrix
