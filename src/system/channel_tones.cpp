#include "system/channel_tones.h"

#include <cstdint>

#include "platform/pc/machine.h"
#include "platform/pc/pc_ports.h"

namespace zembrix {

namespace {

// Channel 2, low byte then high byte, square wave, binary.
constexpr std::uint8_t speakerTimerMode = 0xB6;
constexpr std::uint8_t speakerGateBits = 0x03;

// Without a PC (no start-up yet) there is no speaker to sound.
bool haveSpeaker() { return machine().bus != nullptr; }

}  // namespace

void startAlertTone(unsigned frequencyHz) {
  if (frequencyHz == 0 || !haveSpeaker()) return;
  unsigned divisor = pcPort::timerInputHz / frequencyHz;
  outPort(pcPort::timerCommand, speakerTimerMode);
  outPort(pcPort::timerChannel2, static_cast<std::uint8_t>(divisor & 0xFF));
  outPort(pcPort::timerChannel2, static_cast<std::uint8_t>((divisor >> 8) & 0xFF));
  outPort(pcPort::speakerGate, static_cast<std::uint8_t>(inPort(pcPort::speakerGate) | speakerGateBits));
}

void stopAlertTone() {
  if (!haveSpeaker()) return;
  outPort(pcPort::speakerGate, static_cast<std::uint8_t>(inPort(pcPort::speakerGate) & ~speakerGateBits));
}

}  // namespace zembrix
