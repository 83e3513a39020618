// Receiver commands computed from a channel's frequency text, the frequency in
// MHz as the system file writes it; a text that is no number gives no command,
// and so does a frequency the model's command cannot express.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>


namespace zembrix {

struct ChannelFrequency {
  std::int64_t hertz = 0;
  std::string_view text;  // as written, without blanks
};

// A frequency text read exactly in decimal, blanks around it allowed:
// "851.0125" is 851012500 Hz, " 51.0125" 51012500, "1296.0125" 1296012500.
// Digits below 1 Hz are dropped. A text without a "." is no frequency.
std::optional<ChannelFrequency> tunableFrequency(std::string_view frequencyText);

// Each returns "" when the frequency is beyond what the command can carry.
namespace tuneCommand {
// FE FE address E0 opcode, five BCD bytes of hertz lowest first, FD.
std::string civ(std::uint8_t address, std::uint8_t opcode, std::int64_t hertz);
// 0A then four BCD bytes of the frequency in 10 Hz, highest first.
std::string frg9600(std::int64_t hertz);
std::string pcr1000(std::int64_t hertz);
std::string aor(std::int64_t hertz);
// The frequency's own text, so the text of the system file reaches the receiver.
std::string ar3000(std::string_view text, std::string_view ending);
std::string kenwood(std::int64_t hertz);
std::string uniden(std::int64_t hertz);
std::string rigctl(std::int64_t hertz);
}  // namespace tuneCommand

}  // namespace zembrix
