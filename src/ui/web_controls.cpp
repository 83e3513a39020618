#include "ui/web_controls.h"

#include <charconv>
#include <optional>
#include <string>

#include "ids/designation.h"
#include "platform/common/formatted.h"
#include "system/trunk_sys.h"
#include "ui/keyboard_menus.h"

namespace zembrix {
namespace {

// Decimal digits only, within 0..most.
std::optional<unsigned> numberIn(std::string_view text, unsigned most) {
  unsigned number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || number > most) return std::nullopt;
  return number;
}

WebCommandAnswer refused(int status, std::string text) { return {status, std::move(text)}; }

std::optional<IdKind> kindNamed(std::string_view name) {
  if (name == "group") return IdKind::group;
  if (name == "radio") return IdKind::radio;
  if (name == "patch") return IdKind::patch;
  return std::nullopt;
}

// As the form keeps it: blanks at the end cut, and one blank for none.
std::optional<std::string> titleOf(std::string_view text) {
  std::string title(text.substr(0, text.find_last_not_of(' ') + 1));
  if (title.size() > designation::maxTitleLength) return std::nullopt;
  for (char c : title) {
    if (!isTitleCharacter(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return title.empty() ? std::string(" ") : title;
}

}  // namespace

WebControls::WebControls(KeyboardMenus& menus, std::function<TrunkSys*()> currentSystem)
    : menus_(menus), currentSystem_(std::move(currentSystem)) {}

bool WebControls::serve(WebServer& server) {
  bool any = false;
  while (std::optional<WebCommand> command = server.takeCommand()) {
    server.answerCommand(command->id, carryOut(*command));
    any = true;
  }
  return any;
}

WebCommandAnswer WebControls::carryOut(const WebCommand& command) {
  TrunkSys* system = currentSystem_();
  if (!system) return refused(409, "no site yet");
  const std::string_view action = command.field("action");
  if (action == "holdCall") return holdCall(*system, command);
  if (action == "holdGroup") return holdId(command, false);
  if (action == "holdPatch") return holdId(command, true);
  if (action == "threshold") return setThreshold(command);
  if (action == "edit") return storeRecord(command);
  if (action == "search") {
    menus_.resumeSearch();
    return {200, "searching"};
  }
  if (action == "next" || action == "previous") {
    menus_.stepHold(action == "next" ? +1 : -1);
    return {200, std::string("holding the ") + std::string(action) + " call"};
  }
  if (action == "save") {
    menus_.save();
    return {200, "saved"};
  }
  return refused(400, "no such action");
}

WebCommandAnswer WebControls::holdCall(TrunkSys& system, const WebCommand& command) {
  std::optional<unsigned> number = numberIn(command.field("channel"), 0xFFFF);
  if (!number) return refused(400, "channel should be a channel number");
  for (frequencyAssignment& channel : system.channelTable()) {
    if (channel.lcn != *number) continue;
    if (!channel.target) return refused(409, formatted("channel %u has no call", *number));
    menus_.holdChannel(channel);
    return {200, formatted("holding the call on channel %u", *number)};
  }
  return refused(404, formatted("no channel %u", *number));
}

WebCommandAnswer WebControls::holdId(const WebCommand& command, bool patch) {
  std::optional<unsigned> id = numberIn(command.field("id"), 0xFFFF);
  if (!id) return refused(400, "id should be a number from 0 to 65535");
  menus_.holdId(static_cast<std::uint16_t>(*id), patch);
  return {200, formatted(patch ? "holding patch #%04X" : "holding group #%04X", *id)};
}

WebCommandAnswer WebControls::setThreshold(const WebCommand& command) {
  std::optional<unsigned> threshold = numberIn(command.field("value"), 99);
  if (!threshold) return refused(400, "the threshold should be a priority from 0 to 99");
  menus_.setThreshold(*threshold);
  return {200, formatted("scan threshold %u", *threshold)};
}

WebCommandAnswer WebControls::storeRecord(const WebCommand& command) {
  std::optional<IdKind> kind = kindNamed(command.field("kind"));
  std::optional<unsigned> id = numberIn(command.field("id"), 0xFFFF);
  std::optional<unsigned> priority = numberIn(command.field("priority"), 99);
  std::optional<unsigned> colour = numberIn(command.field("colour"), 99);
  std::optional<std::string> title = titleOf(command.field("title"));
  if (!kind) return refused(400, "kind should be group, radio or patch");
  if (!id) return refused(400, "id should be a number from 0 to 65535");
  if (!priority || !colour) return refused(400, "priority and colour should be numbers from 0 to 99");
  if (!title) return refused(400, "a title has at most 25 characters, printable ones but comma and quote");
  menus_.storeRecord(*kind, static_cast<std::uint16_t>(*id), *title, static_cast<std::uint16_t>(*priority),
                     static_cast<std::uint16_t>(*colour));
  return {200, "stored"};
}

}  // namespace zembrix
