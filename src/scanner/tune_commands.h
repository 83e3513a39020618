// Receiver commands computed from a channel's frequency text, the frequency in
// MHz as the system file writes it; a text that is no number gives no command,
// and so does a frequency the model's command cannot express.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "scanner/tune_command.h"

namespace zembrix {

struct ChannelFrequency {
  std::int64_t hertz = 0;
  std::string_view text;  // as written, without blanks
};

// A frequency text read exactly in decimal, blanks around it allowed:
// "851.0125" is 851012500 Hz, " 51.0125" 51012500, "1296.0125" 1296012500.
// Digits below 1 Hz are dropped. A text without a "." is no frequency.
std::optional<ChannelFrequency> tunableFrequency(std::string_view frequencyText);

// FE FE, the receiver's address, the controller's address E0, the command
// and its data, FD.
std::string civFrame(std::uint8_t address, std::string_view commandAndData);

// How a model writes its tune command; only the CI-V forms use the address.
using TuneForm = TuneCommand (*)(const ChannelFrequency& frequency, std::uint8_t civAddress);

namespace tuneForm {
// CI-V command 05 (set frequency) or 00 (frequency data), each with five BCD
// bytes of hertz, lowest first.
TuneCommand civSetFrequency(const ChannelFrequency& frequency, std::uint8_t civAddress);
TuneCommand civFrequencyData(const ChannelFrequency& frequency, std::uint8_t civAddress);
// 0A then four BCD bytes of the frequency in 10 Hz, highest first.
TuneCommand frg9600(const ChannelFrequency& frequency, std::uint8_t);
TuneCommand pcr1000(const ChannelFrequency& frequency, std::uint8_t);
TuneCommand aor(const ChannelFrequency& frequency, std::uint8_t);
// The frequency's own text, so the text of the system file reaches the receiver.
TuneCommand ar3000(const ChannelFrequency& frequency, std::uint8_t);
TuneCommand ar3000a(const ChannelFrequency& frequency, std::uint8_t);
TuneCommand kenwood(const ChannelFrequency& frequency, std::uint8_t);
TuneCommand uniden(const ChannelFrequency& frequency, std::uint8_t);
TuneCommand rigctl(const ChannelFrequency& frequency, std::uint8_t);
}  // namespace tuneForm

}  // namespace zembrix
