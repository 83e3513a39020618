#include "system/freq_list.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>

#include "platform/common/files.h"
#include "platform/common/formatted.h"
#include "platform/common/screen_map.h"
#include "platform/common/settings.h"
#include "platform/pc/fatal.h"
#include "platform/pc/text_screen.h"
#include "system/disposition_table.h"
#include "system/options.h"
#include "system/system_file.h"

namespace zembrix {
namespace {

// Lines are read in pieces of this many characters; a longer line goes on as
// the next piece.
constexpr int linePieceLength = 499;
constexpr int bankCodeCount = 8;
constexpr std::uint8_t maxThreshold = 99;
constexpr const char* defaultTitle = "UnNamed System";

// The next piece of a line as a line read into a fixed buffer gives it: up to
// linePieceLength characters, its line feed included when it fits; text up
// to a NUL in it is all the line holds.
bool nextPiece(std::string_view& text, std::string& piece) {
  if (text.empty()) return false;
  std::size_t lineEnd = text.find('\n');
  std::size_t size = std::min<std::size_t>(lineEnd == std::string_view::npos ? text.size() : lineEnd + 1,
                                           linePieceLength);
  piece.assign(text.substr(0, size));
  text.remove_prefix(size);
  return true;
}

bool isLineEnd(char c) { return c == '\n' || c == '\r' || c == '\0'; }

std::string_view untilLineEnd(std::string_view text) {
  return text.substr(0, std::min(text.find('\n'), text.find('\r')));
}

// MAP= gives one code per bank; missing codes stay unknown.
void copyBankCodes(std::string_view codes, char* bankCodes) {
  codes = untilLineEnd(codes);
  for (int bank = 0; bank < bankCodeCount; ++bank)
    bankCodes[bank] = bank < static_cast<int>(codes.size()) ? codes[static_cast<std::size_t>(bank)] : '?';
  bankCodes[bankCodeCount] = '\0';
}

char planLetter(char c) {
  if (c == 's') c = 'S';
  if (c != '0' && c != '8' && c != '9' && c != 'S') fatal("PLAN= values are 8, 9, 0, and S");
  return c;
}

bool isLowerLetter(char c) { return c >= 'a' && c <= 'z'; }

void applyDispositions(std::string_view pairs) {
  for (std::size_t at = 0; at + 1 < pairs.size(); at += 2) {
    if (!isLowerLetter(pairs[at]) || !isLowerLetter(pairs[at + 1])) return;
    dispositionTable().setDisposition(pairs[at], pairs[at + 1]);
  }
}

void applyThreshold(std::string_view text) {
  unsigned threshold = 0;
  if (std::sscanf(std::string(text).c_str(), "%u", &threshold) == 1 && threshold <= maxThreshold)
    settings().scanThreshold = static_cast<std::uint8_t>(threshold);
}

void showOnResponseRow(const char* text, int width) {
  TextScreen& display = screen();
  display.setTextColour(static_cast<std::uint8_t>(settings().normalColour));
  display.setTextPosition(layout::responseRow, 1);
  char line[layout::screenColumns + 1];
  std::snprintf(line, sizeof line, "%-*s", width, text);
  display.writeText(line);
}

std::string dispositionLine() {
  std::string pairs;
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    char value = dispositionTable().disposition(letter);
    // An 'i' is the usual "not set", but where the default is something else
    // it is the operator's choice, and the next reading would lose it unsaid.
    if (value == 'i' && DispositionTable::defaultDisposition(letter) == 'i') continue;
    pairs += letter;
    pairs += value;
  }
  return pairs.empty() ? "" : "DISPOSITION=" + pairs + "\n";
}

bool hasFlags(const frequencyAssignment& record) {
  return !std::all_of(record.label, record.label + frequencyAssignment::flagCount, [](char c) { return c == ' '; });
}

}  // namespace

// A short frequency text ends at its comma, so the next field never becomes
// part of the frequency the receiver is sent.
std::optional<ChannelLine> parseChannelLine(std::string_view line) {
  std::size_t comma = line.find(',');
  std::string numbers(line.substr(comma + 1));
  ChannelLine parsed;
  if (std::sscanf(numbers.c_str(), "%4hx,%4hx,%lx", &parsed.channelNumber, &parsed.secondNumber,
                  &parsed.activityCount) < 1)
    return std::nullopt;
  for (int i = 0; i < frequencyAssignment::flagCount; ++i) {
    char c = i < static_cast<int>(line.size()) ? line[static_cast<std::size_t>(i)] : ' ';
    parsed.flags[i] = isLineEnd(c) ? ' ' : c;
  }
  std::string_view text = line.substr(std::min<std::size_t>(frequencyAssignment::flagCount, line.size()),
                                      frequencyAssignment::frequencyTextLength);
  std::size_t end = 0;
  while (end < text.size() && text[end] != ',' && !isLineEnd(text[end])) ++end;
  parsed.frequencyText = std::string(text.substr(0, end));
  return parsed;
}


FreqList::FreqList(const std::string& fileName, std::int32_t* countRef, char* bankCodes,
                   const std::function<void()>& optionsApplied)
    : countRef_(countRef) {
  dispositionTable().resetDefaults();
  records_.reset(new (std::nothrow) frequencyAssignment[recordCount]);
  if (!records_) fatal("Can't allocate block of frequencies!");
  *countRef_ = 0;
  // A file there but unreadable would be saved back without its channels.
  FileContents file = readWholeFile(fileName);
  if (!file.error.empty()) fatal("cannot read system file\r\n" + fileName + ": " + file.error);
  read(file.text, bankCodes, optionsApplied);
  if (title_.empty()) {
    title_ = defaultTitle;
    if (plan == noPlan) plan = '8';
  }
  dispositionTable().rebuildSummary();
}

FreqList::~FreqList() {
  TextScreen& display = screen();
  display.setTextColour(static_cast<std::uint8_t>(settings().normalColour));
  for (int index = 0; index < maxChannels; ++index) {
    display.setTextPosition(layout::channelRow(index), 1);
    display.writeText(std::string(layout::screenColumns, ' '));
  }
}

void FreqList::read(std::string_view text, char* bankCodes, const std::function<void()>& optionsApplied) {
  std::string piece;
  if (!nextPiece(text, piece)) return;
  title_ = std::string(untilLineEnd(piece.c_str()));
  while (nextPiece(text, piece)) {
    std::string_view line(piece.c_str());
    auto after = [&line](std::string_view keyword) { return line.substr(keyword.size()); };
    if (line.starts_with("MAP=")) {
      if (bankCodes) copyBankCodes(after("MAP="), bankCodes);
    } else if (line.starts_with("PLAN=")) {
      plan = planLetter(after("PLAN=").empty() ? '\0' : after("PLAN=")[0]);
    } else if (line.starts_with("OPTIONS=")) {
      applyOptionLetters(after("OPTIONS="), optionsApplied);
    } else if (line.starts_with("DESCR=")) {
      continue;
    } else if (line.starts_with("DISPOSITION=")) {
      applyDispositions(after("DISPOSITION="));
    } else if (line.starts_with("THRESHOLD=")) {
      applyThreshold(after("THRESHOLD="));
    } else if (line.find(',') != std::string_view::npos) {
      if (!addChannelLine(line)) return;
    }
  }
}

bool FreqList::addChannelLine(std::string_view line) {
  std::optional<ChannelLine> parsed = parseChannelLine(line);
  if (!parsed) return true;
  if (*countRef_ >= maxChannels) {
    showOnResponseRow("Only 28 Frequencies!", 71);
    return false;
  }
  frequencyAssignment& record = records_[static_cast<std::size_t>(*countRef_)];
  record.init(*countRef_, parsed->channelNumber, parsed->secondNumber, parsed->frequencyText.c_str(), plan);
  std::copy_n(parsed->flags, frequencyAssignment::flagCount, record.label);
  record.draw();
  record.activityCount = static_cast<std::uint32_t>(parsed->activityCount);
  ++*countRef_;
  return true;
}

std::string FreqList::fileText(const char* bankCodes, bool withSecondNumbers, bool withChannels, const char* title,
                               std::string_view description) const {
  std::string text = std::string(title ? title : title_.c_str()) + "\n";
  if (bankCodes) text += formatted("MAP=%.8s\n", bankCodes);
  text += "OPTIONS=" + optionLetters() + "\n";
  if (plan != noPlan) text += formatted("PLAN=%c\n", plan);
  text += "DESCR=" + std::string(description) + "\n";
  text += formatted("THRESHOLD=%u\n", static_cast<unsigned>(settings().scanThreshold));
  text += dispositionLine();
  if (!withChannels) return text;
  for (const frequencyAssignment& record : channels()) {
    if (!hasFlags(record)) continue;
    std::uint16_t second = withSecondNumbers ? record.secondNumber : noSecondNumber;
    text += formatted("%s,%hx,%hx,%lx\n", record.label, record.lcn, second,
                      static_cast<unsigned long>(record.activityCount));
  }
  return text;
}

void FreqList::write(const std::string& fileName, const char* bankCodes, bool withSecondNumbers, bool withChannels,
                     const char* title, std::string_view description) const {
  if (*countRef_ <= 0) return;
  writeSystemFile(fileName, fileText(bankCodes, withSecondNumbers, withChannels, title, description));
}

frequencyAssignment& FreqList::insertChannel(std::uint16_t channelNumber, char planLetter) {
  std::span<frequencyAssignment> used = channels();
  auto place = std::find_if(used.begin(), used.end(),
                            [channelNumber](const frequencyAssignment& r) { return r.lcn > channelNumber; });
  int index = static_cast<int>(place - used.begin());
  for (int from = *countRef_ - 1; from >= index; --from) {
    frequencyAssignment& moved = records_[static_cast<std::size_t>(from + 1)];
    moved = std::move(records_[static_cast<std::size_t>(from)]);
    ++moved.screenRow;
    moved.draw();
    records_[static_cast<std::size_t>(from)].clear();
  }
  frequencyAssignment& record = records_[static_cast<std::size_t>(index)];
  record.init(index, channelNumber, noSecondNumber, nullptr, planLetter);
  ++*countRef_;
  return record;
}

}  // namespace zembrix
