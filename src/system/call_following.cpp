#include "system/call_following.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ids/id_text.h"
#include "platform/common/formatted.h"
#include "platform/common/screen_map.h"
#include "platform/common/settings.h"
#include "platform/pc/text_screen.h"
#include "scanner/scanner.h"
#include "system/channel_host.h"
#include "system/channel_row.h"
#include "system/disposition_table.h"

namespace zembrix {

namespace {

constexpr int titleWidth = designation::maxTitleLength;
// Every text is padded to the widest one, a group or patch with its ID in hex
// and a full title, so none leaves a tail of the one before it; the product
// title after it on the row stays whole.
constexpr std::size_t statusWidth = std::string_view("Holding: Group=#0000 ").size() + titleWidth;

// Both forms of a text must take the same arguments in the same order, because formOf picks one at
// run time for a single argument list.
struct StatusForms {
  const char* hex;
  const char* dec;
};

constexpr StatusForms pairHoldText{"Holding: I=#%04X/%04X", "Holding: I=%5u/%5u"};

bool hexIds() { return dispositionTable().disposition('f') == 'v'; }

const char* formOf(const StatusForms& forms) { return hexIds() ? forms.hex : forms.dec; }

bool inCall(const frequencyAssignment& channel) {
  return channel.state == ChannelState::active || channel.state == ChannelState::hang;
}

// Blanks at the end overwrite what a longer earlier text left on the row; a text already wide
// enough is not cut.
std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

void showStatus(const std::string& text) {
  TextScreen& display = screen();
  display.setTextPosition(layout::titleRow, layout::followStatusColumn);
  display.setTextColour(static_cast<std::uint8_t>(settings().normalColour));
  display.writeText(padded(text, statusWidth));
}

// The title gives way to an ID wider than the hexadecimal one (AFS), so the
// status keeps its width.
void showIdAndTitle(std::string text, const designation& d) {
  text += std::string(d.titleText()).substr(0, statusWidth > text.size() ? statusWidth - text.size() : 0);
  showStatus(text);
}

}  // namespace

// The links hold references to the host and the scanner, so both must outlive the follower.
CallFollower::CallFollower(Links links) : links_(std::move(links)) {}

std::span<frequencyAssignment> CallFollower::channels() const { return links_.host.channelTable(); }

void CallFollower::periodicStep() {
  if (holdMode != HoldMode::search) {
    followHeld();
  } else {
    followBest();
  }
}

// A lower number is more important. With a conversation at priority 20, another active call at 20
// is passed over and one at 19 takes the receiver. Without a conversation the bar is
// neverFollowedPriority, so a call at that value is not picked.
void CallFollower::followBest() {
  frequencyAssignment* best = nullptr;
  if (followedTarget) best = conversationChannel();
  std::uint8_t bestPriority = best ? followedPriority : neverFollowedPriority;
  for (frequencyAssignment& channel : channels()) {
    // Every record needs its housekeeping, so the loop must not stop early once a channel is
    // found.
    channel.housekeeping();
    // Strictly better only: the first of equals wins, and a conversation
    // keeps the receiver against calls of its own priority.
    bool better = &channel != best && channel.state == ChannelState::active && channel.callPriority < bestPriority &&
                  channel.hasTuneCommand();
    if (better) {
      best = &channel;
      bestPriority = channel.callPriority;
    }
  }
  // The threshold itself still qualifies: at a threshold of 50 a call of priority 50 is followed
  // and one of 51 parks the receiver.
  if (!best || bestPriority > links_.host.scanThreshold()) {
    // The conversation is kept, so it is taken up again when it qualifies.
    tune(nullptr);
    return;
  }
  // Taken afresh from the record, because an answer may come with the parties exchanged or with
  // another caller, and the next pass must match against the current ones.
  followedTarget = best->target;
  followedSource = best->source;
  followedPriority = bestPriority;
  listenTo(*best);
}

// Looked up before the housekeeping of the pass, so a call that this pass puts
// into hang time is still found. The channel inherits the conversation's priority.
frequencyAssignment* CallFollower::conversationChannel() {
  for (frequencyAssignment& channel : channels()) {
    if (!inCall(channel)) continue;
    // A radio called in one call may be the caller in the next, so both sides are compared.
    // followedSource may be null, and without its check a channel with no target would match.
    // followedTarget needs no check, since followBest asks only when it is set.
    bool inConversation = channel.target == followedTarget || channel.source == followedTarget ||
                          (followedSource && channel.target == followedSource);
    if (!inConversation) continue;
    // The conversation keeps the best priority it has had: one at 20 that goes on in a call of 30
    // stays at 20, while a call of 10 raises it to 10.
    followedPriority = std::min(channel.callPriority, followedPriority);
    channel.callPriority = followedPriority;
    return &channel;
  }
  // No channel carries the conversation any more, so its priority is forgotten too and the next
  // choice starts from scratch.
  followedTarget = followedSource = nullptr;
  followedPriority = neverFollowedPriority;
  return nullptr;
}

// Neither priority nor the scan threshold counts here. The loop runs to the end for the
// housekeeping, so if several channels match, the last in the table wins.
void CallFollower::followHeld() {
  frequencyAssignment* chosen = nullptr;
  for (frequencyAssignment& channel : channels()) {
    channel.housekeeping();
    if (heldIsOn(channel)) chosen = &channel;
  }
  if (chosen) {
    listenTo(*chosen);
  } else {
    tune(nullptr);
  }
}

bool CallFollower::heldIsOn(const frequencyAssignment& channel) const {
  // Without this check a null held would match a channel that has no target.
  if (!held) return false;
  switch (holdMode) {
    case HoldMode::group:
    case HoldMode::patch: return channel.target == held;
    case HoldMode::radio: return channel.target == held || channel.source == held;
    // A pair matches in either direction, so the hold lasts when the called radio calls back.
    case HoldMode::radioPair:
      return (channel.target == held && channel.source == heldPartner) ||
             (channel.target == heldPartner && channel.source == held);
    case HoldMode::search: break;
  }
  return false;
}

void CallFollower::listenTo(frequencyAssignment& channel) {
  // Set even when the receiver is parked for hang time, so the hold commands and the caller
  // look-up still find this channel.
  channel.monitored = true;
  bool park = channel.state != ChannelState::active && links_.followActiveOnly();
  tune(park ? nullptr : &channel);
}

// The receiver may have been parked without us (a system's screen set-up), so
// the tuned channel is the one whose command it holds, if any.
frequencyAssignment* CallFollower::tunedChannel() const {
  for (frequencyAssignment& channel : channels()) {
    if (&channel.tuneCommand == links_.scanner.tunedCommand) return &channel;
  }
  return nullptr;
}

// The scanner's command is the state compared, so a repeated call for the same channel, or for
// none while parked, returns early. The old "*" is erased before the scanner gets the new command,
// because tunedChannel finds the old row by the command still held.
void CallFollower::tune(frequencyAssignment* channel) {
  const TuneCommand* command = channel ? &channel->tuneCommand : nullptr;
  if (command == links_.scanner.tunedCommand) return;
  if (frequencyAssignment* previous = tunedChannel(); previous && markerShown_)
    drawReceiverMarker(*previous, ' ', screen());
  markerShown_ = channel && channel->hasTuneCommand();
  if (markerShown_) drawReceiverMarker(*channel, '*', screen());
  links_.scanner.tune(command);
}

// The scanner holds the address of a command inside a record, and after the move that slot may
// belong to another channel. The channel number is therefore noted first and looked up afterwards:
// if channel 5 goes from slot 2 to slot 3, the pointer follows it to slot 3. The pointer is set
// directly rather than through tune, as the receiver stays on the same channel. When parked, only
// the records move.
void CallFollower::keepTunedAcross(const std::function<void()>& moveRecords) {
  const frequencyAssignment* before = tunedChannel();
  const std::optional<std::uint16_t> tunedNumber = before ? std::optional(before->lcn) : std::nullopt;
  if (before && markerShown_) drawReceiverMarker(*before, ' ', screen());
  moveRecords();
  if (!tunedNumber) return;
  for (frequencyAssignment& channel : channels()) {
    if (channel.lcn != *tunedNumber) continue;
    links_.scanner.tunedCommand = &channel.tuneCommand;
    if (markerShown_) drawReceiverMarker(channel, '*', screen());
  }
}

void CallFollower::resumeSearch() {
  if (holdMode == HoldMode::search) return;
  showStatus("Searching");
  holdMode = HoldMode::search;
  followBest();
}

void CallFollower::holdId(std::uint16_t id, bool isPatch) {
  holdMode = isPatch ? HoldMode::patch : HoldMode::group;
  // If the look-up gives null, the mode has changed all the same: no status text is written, no
  // channel matches, and the next step parks the receiver.
  held = isPatch ? links_.findPatch(id) : links_.findGroup(id);
  if (held) showHoldingGroupOrPatch();
}

void CallFollower::showHoldingGroupOrPatch() {
  const char* label = holdMode == HoldMode::patch ? "Patch" : "Group";
  std::string text = formatted("Holding: %s=%s ", label, shownId(held->id, holdMode == HoldMode::patch ? 'P' : 'G').c_str());
  showIdAndTitle(text, *held);
}

void CallFollower::holdChannel(frequencyAssignment& channel) {
  // An idle channel has nothing to hold.
  if (!channel.target) return;
  held = channel.target;
  if (held->kind != 'I') {
    holdMode = held->kind == 'P' ? HoldMode::patch : HoldMode::group;
    showHoldingGroupOrPatch();
    return;
  }
  if (!channel.source) {
    holdMode = HoldMode::radio;
    showIdAndTitle(formatted("Holding: I=%s ", shownId(held->id, 'I').c_str()), *held);
    return;
  }
  holdMode = HoldMode::radioPair;
  heldPartner = channel.source;
  showStatus(formatted(formOf(pairHoldText), held->id, heldPartner->id));
}

frequencyAssignment* CallFollower::firstMonitored() const {
  for (frequencyAssignment& channel : channels()) {
    if (channel.monitored) return &channel;
  }
  return nullptr;
}

void CallFollower::holdMonitored() {
  // An existing hold stays as it is; holdActive, in contrast, changes the hold from any mode.
  if (holdMode != HoldMode::search) return;
  if (frequencyAssignment* monitored = firstMonitored()) holdChannel(*monitored);
}

void CallFollower::holdNextActive() { holdActive(+1); }

void CallFollower::holdPreviousActive() { holdActive(-1); }

// Walks the table from the monitored channel in the direction, round the end,
// and never back to the monitored channel itself.
void CallFollower::holdActive(int direction) {
  std::span<frequencyAssignment> table = channels();
  int count = static_cast<int>(table.size());
  frequencyAssignment* monitored = firstMonitored();
  // With nothing monitored the walk starts just outside the table, so the first step lands on the
  // first record going forward or the last going back. An empty table gives no steps, so the
  // remainder by count is not reached.
  int from = monitored ? static_cast<int>(monitored - table.data()) : (direction > 0 ? -1 : count);
  int steps = monitored ? count - 1 : count;
  for (int step = 1; step <= steps; ++step) {
    // The remainder of a negative number is negative in C++, hence the added count. With five
    // records, stepping back from index 0 gives -1, then 4; forward from 3 the walk visits 4, 0,
    // 1, 2.
    int index = ((from + direction * step) % count + count) % count;
    if (inCall(table[static_cast<std::size_t>(index)])) {
      holdChannel(table[static_cast<std::size_t>(index)]);
      return;
    }
  }
}

std::uint16_t CallFollower::heldGroupId() const {
  switch (holdMode) {
    // A patch gives 0, whether it is followed or held.
    case HoldMode::search: return followedTarget && followedTarget->kind == 'G' ? followedTarget->id : 0;
    case HoldMode::group: return held ? held->id : 0;
    default: return 0;
  }
}

std::uint32_t CallFollower::heldRadioId() const {
  switch (holdMode) {
    case HoldMode::search:
      if (followedTarget && followedTarget->kind == 'I') return followedTarget->id;
      return followedSource ? followedSource->id : 0;
    case HoldMode::group:
    case HoldMode::patch: {
      const frequencyAssignment* monitored = firstMonitored();
      const designation* caller = monitored ? monitored->source : nullptr;
      return caller && caller->kind == 'I' ? caller->id : 0;
    }
    case HoldMode::radio:
    case HoldMode::radioPair: return held ? held->id : 0;
  }
  return 0;
}

}  // namespace zembrix
