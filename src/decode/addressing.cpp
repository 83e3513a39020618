#include "decode/addressing.h"

#include <utility>

namespace zembrix {

std::optional<AddressingMode> parseAddressingMode(std::string_view text) {
  if (text == "0") return AddressingMode::standard;
  if (text == "1") return AddressingMode::extended;
  if (text == "auto") return AddressingMode::automatic;
  return std::nullopt;
}

std::string_view addressingLabel(bool extended, bool decided) {
  if (!decided) return "?";
  return extended ? "EA" : "standard";
}

AddressingHoldBack::AddressingHoldBack(AddressingMode mode, MessageSink sink)
    : mode_(mode),
      sink_(std::move(sink)),
      extended_(mode == AddressingMode::extended),
      decided_(mode != AddressingMode::automatic) {}

void AddressingHoldBack::accept(const ControlMessage& message) {
  if (mode_ != AddressingMode::automatic) {
    hand(message, extended_);
    return;
  }
  if (waiting_) {
    const ControlMessage first = *std::exchange(waiting_, std::nullopt);
    if (message.secondOfFrame && !message.hasErrors && message.raw == first.raw) {
      sighting(true, {first, message});
      return;
    }
    sighting(false, {first});
  }
  if (!message.hasErrors && isSiteWord(message.word)) {
    if (!message.secondOfFrame && hasExtendedBit(message.word)) {
      waiting_ = message;
      return;
    }
    sighting(false, {message});
    return;
  }
  takeTraffic(message);
}

void AddressingHoldBack::takeTraffic(const ControlMessage& message) {
  if (passesAtOnce()) {
    hand(message, false);
    return;
  }
  gap_.push_back(message);
  if (gap_.size() + run_.size() < capacity) return;
  if (runLength_ > 0) {
    dropRun();
    hand(gap_, std::nullopt);
    return;
  }
  hand(gap_, extended_);
}

// The messages between two site messages of one layout are of that layout;
// between site messages of different layouts they may be of either.
void AddressingHoldBack::sighting(bool extended, Messages frame) {
  const bool gapOfThisLayout = !lastSighting_ || *lastSighting_ == extended;
  lastSighting_ = extended;
  if (decided_ && extended == extended_) {
    dropRun();
    hand(gap_, gapOfThisLayout ? std::optional<bool>(extended) : std::nullopt);
    hand(frame, extended);
    return;
  }
  if (runLength_ == 0 || runExtended_ != extended) {
    dropRun();
    runExtended_ = extended;
  }
  if (gapOfThisLayout) {
    run_.insert(run_.end(), gap_.begin(), gap_.end());
    gap_.clear();
  } else {
    hand(gap_, std::nullopt);
  }
  run_.insert(run_.end(), frame.begin(), frame.end());
  if (++runLength_ < requiredSightings) return;
  extended_ = extended;
  decided_ = true;
  runLength_ = 0;
  hand(run_, extended);
}

void AddressingHoldBack::dropRun() {
  runLength_ = 0;
  hand(run_, std::nullopt);
}

// With nothing after it, a lone first half of an EA site message is read as
// neither; what waits goes by the site messages seen.
void AddressingHoldBack::flush() {
  if (waiting_) hand(*std::exchange(waiting_, std::nullopt), std::nullopt);
  if (runLength_ > 0 && decided_) {
    dropRun();
    hand(gap_, std::nullopt);
    return;
  }
  if (runLength_ > 0) {
    runLength_ = 0;
    hand(run_, runExtended_);
    hand(gap_, runExtended_);
    return;
  }
  const bool gapOfThisLayout = !lastSighting_ || *lastSighting_ == extended_;
  hand(gap_, gapOfThisLayout ? std::optional<bool>(extended_) : std::nullopt);
}

void AddressingHoldBack::hand(Messages& messages, std::optional<bool> extended) {
  Messages handed = std::move(messages);
  messages.clear();
  for (const ControlMessage& message : handed) hand(message, extended);
}

void AddressingHoldBack::hand(const ControlMessage& message, std::optional<bool> extended) {
  if (!sink_) return;
  ControlMessage marked = message;
  marked.extended = extended.value_or(false);
  marked.layoutUnknown = !extended;
  sink_(marked);
}

}  // namespace zembrix
