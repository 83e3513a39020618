#include "decode/bit_clock.h"

namespace zembrix {
BitClock::BitClock(int bitRate)
    : bitPeriod_(1.0 / (bitRate * timerUnitSeconds)), halfPeriod_(0.5 / (bitRate * timerUnitSeconds)) {}

}  // namespace zembrix
