// The PC speaker as the alert tone: channel 2 of the 8254 sets the pitch and
// the two gate bits of port 0x61 switch it on and off.
#pragma once

namespace zembrix {

inline constexpr unsigned emergencyToneHz = 1500;
inline constexpr unsigned targetToneHz = 4000;
inline constexpr unsigned callerToneHz = 600;

void startAlertTone(unsigned frequencyHz);
void stopAlertTone();

}  // namespace zembrix
