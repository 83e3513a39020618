// The channel table of a system and its system file: the title, band plan,
// bank codes, operator options, dispositions, scan threshold and one line per
// channel. Reading the file fills the table; writing puts it back.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "system/frequency_assignment.h"

namespace zembrix {

// A channel line of a system file: "ccc" flags, up to 8 characters of
// frequency text, then after the first comma the channel number, second number
// and activity count in hex, as in "  v851.0125,1,ffff,1a".
struct ChannelLine {
  char flags[frequencyAssignment::flagCount];
  std::string frequencyText;
  std::uint16_t channelNumber = 0;
  std::uint16_t secondNumber = noSecondNumber;
  unsigned long activityCount = 0;
};

// None when the line has no channel number after its comma.
std::optional<ChannelLine> parseChannelLine(std::string_view line);

class FreqList {
 public:
  static constexpr int maxChannels = 28;
  // One record more than the table holds: learning a channel shifts into it.
  static constexpr int recordCount = maxChannels + 1;
  static constexpr char noPlan = '-';

  // Reads the file; a missing file gives no channels. countRef is the owner's
  // channel count; bankCodes its 9-character buffer for MAP=, or null.
  // optionsApplied is told when the file's options have set the toggles.
  FreqList(const std::string& fileName, std::int32_t* countRef, char* bankCodes,
           const std::function<void()>& optionsApplied = {});
  virtual ~FreqList();
  FreqList(const FreqList&) = delete;
  FreqList& operator=(const FreqList&) = delete;

  // The whole file as `write` puts it. title null: the list's own.
  std::string fileText(const char* bankCodes, bool withSecondNumbers, bool withChannels, const char* title,
                       std::string_view description) const;
  // Writes nothing while the table is empty.
  void write(const std::string& fileName, const char* bankCodes, bool withSecondNumbers, bool withChannels,
             const char* title, std::string_view description) const;

  // Opens a record for a new channel number at its place in ascending order,
  // moving the records after it one row down. The caller sees to the room.
  frequencyAssignment& insertChannel(std::uint16_t channelNumber, char planLetter);

  std::span<frequencyAssignment> channels() const { return {records_.get(), static_cast<std::size_t>(*countRef_)}; }
  const std::string& title() const { return title_; }

  char plan = noPlan;

 private:
  void read(std::string_view text, char* bankCodes, const std::function<void()>& optionsApplied);
  // False when the table is full and reading must stop.
  bool addChannelLine(std::string_view line);

  std::string title_;
  std::unique_ptr<frequencyAssignment[]> records_;
  std::int32_t* countRef_;
};

}  // namespace zembrix
