#include "events/event_json.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "decode/addressing.h"
#include "decode/message_mask.h"

namespace zembrix {
namespace {

constexpr std::array<const char*, eventKindCount> kindNames{
    "decoder_state", "site_confirmed", "channel_learned",   "control_channel", "call_start",
    "caller_change", "call_end",       "affiliation",       "patch_created",   "patch_group_added",
    "patch_moved",   "patch_expired",  "followed_call",     "hold_change",     "channel_known",
    "call_recorded",
    "unit_enable",
};

// The length of the well-formed UTF-8 sequence at the start of text, 0 when there is none.
std::size_t utf8SequenceLength(std::string_view text) {
  auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(0);
  std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
  if (lead >= 0xF5) length = 0;
  if (length == 0 || text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
  }
  // Overlong forms, surrogates and code points above U+10FFFF are not UTF-8.
  if (lead == 0xE0 && byte(1) < 0xA0) return 0;
  if (lead == 0xED && byte(1) >= 0xA0) return 0;
  if (lead == 0xF0 && byte(1) < 0x90) return 0;
  if (lead == 0xF4 && byte(1) >= 0x90) return 0;
  return length;
}

void appendEscaped(std::string& out, unsigned codePoint) {
  char text[8];
  std::snprintf(text, sizeof text, "\\u%04x", codePoint);
  out += text;
}

void appendValue(std::string& out, const EventValue& value) {
  if (const auto* number = std::get_if<std::int64_t>(&value)) {
    out += std::to_string(*number);
  } else if (const auto* flag = std::get_if<bool>(&value)) {
    out += *flag ? "true" : "false";
  } else if (const auto* real = std::get_if<double>(&value)) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", std::isfinite(*real) ? *real : 0.0);
    out += text;
  } else {
    out += jsonString(std::get<std::string>(value));
  }
}

}  // namespace

// GCC 12 warns of an uninitialised string when the fields' vector grows and
// moves its variants; none of them holds a string here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
TrackerEvent decoderStateEvent(const DecoderStateFigures& figures) {
  std::uint64_t all = std::uint64_t{figures.goodMessages} + figures.badMessages;
  auto quality = static_cast<std::int64_t>(all ? figures.goodMessages * 100 / all : 0);
  TrackerEvent event{EventKind::decoderState,
                     {{"quality", quality},
                      {"good_messages", std::int64_t{figures.goodMessages}},
                      {"bad_messages", std::int64_t{figures.badMessages}},
                      {"mask", std::int64_t{figures.mask}},
                      {"mask_decided", figures.maskDecided},
                      {"mask_name", std::string(maskLetter(figures.mask, figures.maskDecided))},
                      {"correct", figures.correcting},
                      {"addressing", std::string(addressingLabel(figures.extendedAddressing,
                                                                 figures.addressingDecided))},
                      {"addressing_decided", figures.addressingDecided},
                      {"unplaced_messages", std::int64_t{figures.unplacedMessages}},
                      {"data_lost", std::int64_t{figures.dataLost}},
                      {"frames", std::int64_t{figures.frames}}}};
  if (figures.receiverLinkUp) event.fields.push_back({"receiver_link_up", *figures.receiverLinkUp});
  // The drop counts come last, each output's after the lines' own.
  event.fields.push_back({eventsDroppedField, static_cast<std::int64_t>(figures.eventsDropped)});
  for (const auto& drops : figures.otherDrops) {
    event.fields.push_back({drops.field, static_cast<std::int64_t>(drops.dropped)});
  }
  if (figures.frequencyMeasured) {
    event.fields.push_back({"frequency_error_hz", static_cast<std::int64_t>(std::llround(figures.frequencyErrorHz))});
    event.fields.push_back({"frequency_error_ppm", figures.frequencyErrorPpm});
  }
  return event;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

const char* eventKindName(EventKind kind) { return kindNames.at(static_cast<std::size_t>(kind)); }

std::string isoTimeText(std::int64_t unixMs) {
  std::int64_t seconds = unixMs >= 0 ? unixMs / 1000 : (unixMs - 999) / 1000;
  auto milliseconds = static_cast<int>(unixMs - seconds * 1000);
  std::time_t whole = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&whole, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, milliseconds);
  return text;
}

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      appendEscaped(out, c);
    } else if (c >= 0x80) {
      std::size_t length = utf8SequenceLength(text.substr(i));
      if (length == 0) {
        appendEscaped(out, c);
        ++i;
        continue;
      }
      out.append(text.substr(i, length));
      i += length;
      continue;
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  return out + "\"";
}

std::string eventJsonLine(const TrackerEvent& event, std::int64_t unixMs, std::uint16_t systemId) {
  std::string line = "{\"time\":\"" + isoTimeText(unixMs) + "\",\"event\":\"" + eventKindName(event.kind) +
                     "\",\"system\":" + std::to_string(systemId);
  for (const EventField& field : event.fields) {
    line += ",";
    line += jsonString(field.name);
    line += ":";
    appendValue(line, field.value);
  }
  return line + "}";
}

}  // namespace zembrix
