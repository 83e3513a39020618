#include "iq/low_pass_taps.h"

#include <liquid/liquid.h>

#include <algorithm>

namespace zembrix {

std::vector<float> lowPassTaps(double passHz, double stopHz, double rateHz, float stopbandDb) {
  const auto transition = static_cast<float>((stopHz - passHz) / rateHz);
  const unsigned length = std::max(3u, estimate_req_filter_len(transition, stopbandDb)) | 1u;
  std::vector<float> taps(length);
  liquid_firdes_kaiser(length, static_cast<float>((passHz + stopHz) / 2 / rateHz), stopbandDb, 0, taps.data());
  float sum = 0;
  for (float t : taps) sum += t;
  for (float& t : taps) t /= sum;
  return taps;
}

}  // namespace zembrix
