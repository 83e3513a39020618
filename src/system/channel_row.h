// A channel's row of the channel table, drawn from its record: the flags and
// the frequency, then the call's priority, target, call type and caller in the
// call's colours. Drawing changes neither the record nor anything else.
#pragma once

namespace zembrix {

class frequencyAssignment;
class TextScreen;

void drawChannelRow(const frequencyAssignment& channel, TextScreen& display);

// The "*" of the channel the receiver is tuned to, or ' ' to take it away.
void drawReceiverMarker(const frequencyAssignment& channel, char marker, TextScreen& display);

}  // namespace zembrix
