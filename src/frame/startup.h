// The ports, the receiver and the slicer as the configuration asks for them.
#pragma once

#include <memory>

#include "pipeline/config.h"
#include "platform/common/clock.h"
#include "platform/pc/serial_line.h"

namespace zembrix {

class SpanReceiver;

// Creates the receiver port and the receiver, then the slicer port (the same
// object when both name one port) and starts edge capture on it.
// spanReceiver: TRACKSCAN=IQ's demodulator, when the input is IQ.
void setUpPorts(const Configuration& config, SpanReceiver* spanReceiver = nullptr);

// What a COM port is opened for: the slicer's pin, the receiver's bytes, or
// both. A receiver reached over the network sends nothing on its port, so
// the default COM1 is not opened (or waited for) for it.
struct PortUse {
  bool slicerPin = false;
  bool receiverBytes = false;
};
PortUse portUseOf(int comNumber, const Configuration& config);

// The line behind COMn's device, kept across the device going away and
// waited for when it is not there yet. The receiver's port restarts the
// receiver when its device comes back. lineClock times the slicer's edges,
// lookClock the looks for an absent device.
std::unique_ptr<SerialLine> openComTty(int comNumber, const Configuration& config, Clock& lineClock,
                                       Clock& lookClock);

}  // namespace zembrix
