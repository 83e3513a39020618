// The ports, the receiver and the slicer as the configuration asks for them.
#pragma once

#include "frame/config.h"

namespace zembrix {

// Creates the receiver port and the receiver, then the slicer port (the same
// object when both name one port) and starts edge capture on it.
void setUpPorts(const Configuration& config);

}  // namespace zembrix
