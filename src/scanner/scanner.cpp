#include "scanner/scanner.h"

#include <cstring>

#include "platform/settings.h"
#include "platform/text_screen.h"
#include "serial/com_port.h"

namespace zembrix {

void Scanner::attachPort(ComPort* receiverPort, double bitsPerSecond) {
  port = receiverPort;
  if (port) port->setBaudRate(bitsPerSecond);
}

void Scanner::tune(frequencyAssignment* channel) {
  if (channel == tunedChannel) return;
  // Only a drawn marker is erased, so a receiver that never tunes never draws.
  if (tunedChannel && markerShown_) drawMarker(*tunedChannel, ' ');
  markerShown_ = false;
  if (channel && channel->hasTuneCommand()) {
    drawMarker(*channel, '*');
    markerShown_ = true;
    sendStoredCommand(*channel);
  }
  if (!channel)
    park();
  else
    tunedChannel = channel;
}

void Scanner::park() {
  if (parkEnabled == 1)
    sendStoredCommand(parkChannel);
  else if (link_)
    link_->forgetLatestCommand();
  tunedChannel = nullptr;
  markerShown_ = false;
}

bool Scanner::setParkLabel(std::string_view label) {
  if (label.size() >= sizeof parkChannel.label) return false;
  std::memset(parkChannel.label, 0, sizeof parkChannel.label);
  std::memcpy(parkChannel.label, label.data(), label.size());
  buildTuneCommand(parkChannel);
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

void Scanner::sendStoredCommand(const frequencyAssignment& channel) {
  std::size_t length = channel.tuneCommandLength > 0
                           ? static_cast<std::size_t>(channel.tuneCommandLength)
                           : ::strnlen(channel.tuneCommand, sizeof channel.tuneCommand);
  // A count beyond the buffer cannot come from a builder; never read past it.
  length = std::min(length, sizeof channel.tuneCommand);
  send(std::string_view(channel.tuneCommand, length));
}

void Scanner::drawMarker(const frequencyAssignment& channel, char marker) const {
  TextScreen& display = screen();
  display.setTextPosition(channel.screenRow, channel.screenColumn + markerOffset);
  display.setTextColour(static_cast<std::uint8_t>(settings().quietColour));
  display.writeChars(&marker, 1);
}

void NOSCANNER::buildTuneCommand(frequencyAssignment& channel) {
  channel.tuneCommand[0] = '\0';
  channel.tuneCommandLength = 0;
}

}  // namespace zembrix
