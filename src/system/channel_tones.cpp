#include "system/channel_tones.h"

#include <cstdint>

#include "platform/machine.h"

namespace zembrix {

namespace {

constexpr std::uint16_t timerCommandPort = 0x43;
constexpr std::uint16_t speakerTimerPort = 0x42;
constexpr std::uint16_t speakerGatePort = 0x61;
// Channel 2, low byte then high byte, square wave, binary.
constexpr std::uint8_t speakerTimerMode = 0xB6;
constexpr std::uint8_t speakerGateBits = 0x03;
constexpr unsigned timerInputHz = 1193182;

// Without a PC (no start-up yet) there is no speaker to sound.
bool haveSpeaker() { return machine().bus != nullptr; }

}  // namespace

void startAlertTone(unsigned frequencyHz) {
  if (frequencyHz == 0 || !haveSpeaker()) return;
  unsigned divisor = timerInputHz / frequencyHz;
  outPort(timerCommandPort, speakerTimerMode);
  outPort(speakerTimerPort, static_cast<std::uint8_t>(divisor & 0xFF));
  outPort(speakerTimerPort, static_cast<std::uint8_t>((divisor >> 8) & 0xFF));
  outPort(speakerGatePort, static_cast<std::uint8_t>(inPort(speakerGatePort) | speakerGateBits));
}

void stopAlertTone() {
  if (!haveSpeaker()) return;
  outPort(speakerGatePort, static_cast<std::uint8_t>(inPort(speakerGatePort) & ~speakerGateBits));
}

}  // namespace zembrix
