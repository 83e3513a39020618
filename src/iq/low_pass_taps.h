// A Kaiser-window low-pass designed by liquid-dsp, scaled to a gain of one at
// DC, long enough for its band edges and stop-band depth.
#pragma once

#include <vector>

namespace zembrix {

std::vector<float> lowPassTaps(double passHz, double stopHz, double rateHz, float stopbandDb);

}  // namespace zembrix
