// The bytes that tune the receiver to one frequency. Built once, when a channel
// gets its frequency, and kept with the channel, so following a call only sends
// bytes that are there already.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zembrix {

class TuneCommand {
 public:
  static constexpr std::size_t capacity = 50;
  // Text goes out up to its first NUL; counted bytes go out whole, zeros included.
  enum class Form : std::uint8_t { text, counted };

  // No command: following its channel sends nothing.
  TuneCommand() = default;
  // Bytes beyond the capacity give no command.
  TuneCommand(Form form, std::string_view bytes) : form_(form) {
    if (form == Form::text) bytes = bytes.substr(0, bytes.find('\0'));
    if (bytes.size() > capacity) return;
    bytes.copy(bytes_.data(), bytes.size());
    length_ = static_cast<std::uint8_t>(bytes.size());
  }

  bool empty() const { return length_ == 0; }
  Form form() const { return form_; }
  // As they go on the line.
  std::string_view bytes() const { return {bytes_.data(), length_}; }

 private:
  std::array<char, capacity> bytes_{};
  std::uint8_t length_ = 0;
  Form form_ = Form::text;
};

}  // namespace zembrix
