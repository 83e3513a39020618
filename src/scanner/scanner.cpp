/*
 * Decides which bytes reach the receiver and when. tunedCommand remembers the channel followed, so
 * tune() can skip repeats and retune() can send again; send() prefers a link over the port and
 * drops the bytes when there is neither.
 */
#include "scanner/scanner.h"

#include <algorithm>

#include "serial/com_port.h"

namespace zembrix {

void Scanner::attachPort(ComPort* receiverPort, double bitsPerSecond) {
  port = receiverPort;
  if (port) port->setBaudRate(bitsPerSecond);
}

void Scanner::tune(const TuneCommand* command) {
  // Compares addresses, not bytes; the command must stay alive while tuned, as retune() reads it
  // through this pointer.
  if (command == tunedCommand) return;
  if (!command) {
    park();
    return;
  }
  send(command->bytes());
  tunedCommand = command;
}

void Scanner::park() {
  if (parkEnabled == 1 && !parkCommand.empty())
    send(parkCommand.bytes());
  else if (link_)
    link_->forgetLatestCommand();
  tunedCommand = nullptr;
}

void Scanner::retune() {
  if (tunedCommand)
    send(tunedCommand->bytes());
  else if (parkEnabled == 1 && !parkCommand.empty())
    send(parkCommand.bytes());
}

void Scanner::restart() {
  sendStartUp();
  retune();
}

bool Scanner::setParkLabel(std::string_view label) {
  if (label.size() > maxParkLabelLength) return false;
  parkLabel = label;
  // "cdv851.0125" gives "851.0125"; min() keeps substr() from throwing on labels under three
  // characters.
  parkCommand = buildTuneCommand(label.substr(std::min(label.size(), parkFlagCount)));
  parkEnabled = 1;
  return true;
}

void Scanner::send(std::string_view bytes) {
  if (link_) {
    link_->sendCommand(bytes);
    return;
  }
  if (!port) return;
  for (char byte : bytes) port->sendByte(static_cast<std::uint8_t>(byte));
}

TuneCommand NOSCANNER::buildTuneCommand(std::string_view) const { return {}; }

}  // namespace zembrix
