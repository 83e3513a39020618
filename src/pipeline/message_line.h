// A decoded message as the JSON line the decoder tool writes. Built by hand
// rather than by printf: parsing the format was a large part of decoding a
// long recording.
#pragma once

#include <string>

#include "pipeline/audio_decoding.h"

namespace zembrix {

// The value with exactly that many decimals, rounded as printf's "%.*f" rounds it.
void appendFixed(std::string& text, double value, int decimals);

// {"t": 12.345678, "raw": "0x0ABCDEF1", "word": "0x0ABCDEF1", "channel": 3, "group": 17, "errors": false}
// and the newline.
void appendMessageLine(std::string& text, const TimedMessage& timed);

}  // namespace zembrix
