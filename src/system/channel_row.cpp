#include "system/channel_row.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "ids/id_text.h"
#include "platform/common/formatted.h"
#include "platform/common/screen_map.h"
#include "platform/common/settings.h"
#include "platform/pc/text_screen.h"
#include "system/channel_tables.h"
#include "system/frequency_assignment.h"

namespace zembrix {

namespace {

constexpr std::uint8_t controlChannelColour = 8;
constexpr std::uint16_t textColourBits = 0x1F;
constexpr int titleWidth = designation::maxTitleLength;
constexpr int flagCount = frequencyAssignment::flagCount;
constexpr int frequencyTextLength = frequencyAssignment::frequencyTextLength;
constexpr int blanksFromPriority = layout::screenColumns - layout::channelPriorityColumn + 1;

std::uint8_t textColour(std::uint16_t colour) { return static_cast<std::uint8_t>(colour & textColourBits); }

std::uint8_t quiet() { return static_cast<std::uint8_t>(settings().quietColour); }

// The map's column of a channel row, on the row of this channel.
void moveTo(TextScreen& display, const frequencyAssignment& channel, int mapColumn) {
  display.setTextPosition(channel.screenRow, channel.screenColumn + mapColumn - layout::channelFlagsColumn);
}

// Up to `count` characters, stopping at a NUL: a cleared label draws as nothing.
void writeField(TextScreen& display, const char* text, int count) {
  display.writeText(std::string_view(text, strnlen(text, static_cast<std::size_t>(count))));
}

void writeBlanks(TextScreen& display, int count) { display.writeText(std::string(static_cast<std::size_t>(count), ' ')); }

std::string callTypeText(char callKind, std::uint16_t callFlags) {
  if (callFlags == 0 || callFlags == noCallFlags) return {callKind, ' '};
  std::string text = callFlagEntry(callFlags).text;
  if (callKind == 'I') {
    std::replace(text.begin(), text.end(), 'G', 'I');
    std::replace(text.begin(), text.end(), 'g', 'i');
  }
  return text;
}

std::string targetText(const designation* target) {
  if (!target) return formatted("%-*.*s %5s ", titleWidth, titleWidth, "", "");
  std::string id = idText(*target);
  int width = id.size() > 5 ? std::max(0, 30 - static_cast<int>(id.size())) : titleWidth;
  std::string title(target->titleText());
  return formatted("%-*.*s %5s ", width, width, title.c_str(), id.c_str());
}

std::string callerText(const designation* source) {
  if (!source) return formatted("----- %-*.*s", titleWidth, titleWidth, "");
  std::string title(source->titleText());
  // A 20-bit radio fills the column with five hexadecimal digits; its up to
  // seven decimal digits take their room from the title.
  const bool hex = currentIdFormat() == IdFormat::hex;
  std::string id = hex ? formatted(source->id > 0xFFFF ? "%.5X" : " %.4X", source->id) : formatted("%5u", source->id);
  const int width = std::max(0, titleWidth - (static_cast<int>(id.size()) - 5));
  return formatted("%s %-*.*s", id.c_str(), width, width, title.c_str());
}

// From the priority column on.
void drawCall(const frequencyAssignment& channel, TextScreen& display) {
  bool hang = channel.state == ChannelState::hang;
  // The column before the title is blanked too, so nothing left from an
  // earlier use of the row shows between priority and title.
  display.writeText(formatted("%.2d ", std::min<int>(channel.callPriority, idlePriority)));

  auto colourFor = [&](std::uint16_t colour) { display.setTextColour(hang ? quiet() : textColour(colour)); };
  colourFor(channel.targetColour);
  display.writeText(targetText(channel.target));
  colourFor(channel.callColour);
  display.writeText(callTypeText(channel.callKind, channel.callFlags));
  colourFor(channel.sourceColour);
  display.writeText(callerText(channel.source));
}

void drawControlChannel(const frequencyAssignment& channel, TextScreen& display) {
  display.setTextColour(controlChannelColour);
  writeField(display, channel.label, flagCount + frequencyTextLength);
  moveTo(display, channel, layout::channelPriorityColumn);
  writeBlanks(display, blanksFromPriority);
}

}  // namespace

void drawChannelRow(const frequencyAssignment& channel, TextScreen& display) {
  const Settings& s = settings();
  moveTo(display, channel, layout::channelFlagsColumn);
  if (channel.state == ChannelState::control) {
    drawControlChannel(channel, display);
    return;
  }
  display.setTextColour(static_cast<std::uint8_t>(channel.everActive ? s.normalColour : s.quietColour));
  writeField(display, channel.label, flagCount);
  bool active = channel.state == ChannelState::active;
  display.setTextColour(active ? static_cast<std::uint8_t>(s.activeColour) : quiet());
  moveTo(display, channel, layout::channelFrequencyColumn);
  writeField(display, channel.label + flagCount, frequencyTextLength);
  moveTo(display, channel, layout::channelPriorityColumn);
  if (active || channel.state == ChannelState::hang) {
    drawCall(channel, display);
  } else {
    writeBlanks(display, blanksFromPriority);
  }
}

void drawReceiverMarker(const frequencyAssignment& channel, char marker, TextScreen& display) {
  moveTo(display, channel, layout::receiverMarkerColumn);
  display.setTextColour(quiet());
  display.writeChars(&marker, 1);
}

}  // namespace zembrix
