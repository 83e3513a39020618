#include "ui/keyboard_menus.h"

#include "platform/common/formatted.h"
#include "platform/common/settings.h"
#include "platform/pc/console.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/text_screen.h"
#include "scanner/scanner.h"
#include "system/disposition_table.h"
#include "system/options.h"
#include "system/trunk_sys.h"
#include "ui/bottom_rows.h"
#include "ui/key_codes.h"

namespace zembrix {
namespace {

char letter(char upper, bool on) { return on ? upper : static_cast<char>(upper - 'A' + 'a'); }

bool isQuitOrEscape(int key) { return key == keyCode::escape || key == 'Q' || key == 'q'; }

const char* pinName(std::uint8_t mask) {
  if (mask == 0x10) return "CTS";
  if (mask == 0x20) return "DSR";
  return "DCD";
}

// CTS -> DSR -> DCD -> CTS; a pin set some other way stays.
void stepSlicerPin() {
  struct PinStep {
    std::uint8_t mask, next;
    const char* hint;
  };
  constexpr PinStep steps[] = {{0x10, 0x20, "wantDSR"}, {0x20, 0x80, "wantDCD"}, {0x80, 0x10, "wantCTS"}};
  Settings& s = settings();
  for (const PinStep& step : steps) {
    if (s.pinMask != step.mask) continue;
    s.pinMask = step.next;
    s.pinHint = step.hint;
    return;
  }
}

std::string helpBarText(int page, bool holding) {
  const Settings& s = settings();
  if (page == 1) return formatted("%c=FrmInd Radio Save ESC,Q=QuitMenu Cfg Options Thresh space=More",
                                  letter('F', s.frameIndicator));
  return formatted("%c=Delay I,G,P=edit %c=Verbose %c=seekNew m,M=manhold %c=Hold/srch space=More",
                   letter('D', s.hangTime == 2 * s.messagesPerSecond), letter('V', s.verbose),
                   letter('N', s.seekNew), letter('H', holding));
}

}  // namespace

KeyboardMenus::KeyboardMenus(MenuLinks links)
    : links_(std::move(links)),
      idScreens_({mode_, links_.currentSystem, [this](bool clearResponse) { showHelpBar(clearResponse); }}) {}

void KeyboardMenus::pollKeyboard(int firstCode) {
  int key = firstCode;
  if (firstCode == 0) key = keyCode::extendedKey(links_.keyboard.readKey());
  if (key >= 0) handle(key);
}

void KeyboardMenus::handle(int key) {
  switch (mode_) {
    case MenuMode::main: mainMenuKey(key); break;
    case MenuMode::editPrompt:
    case MenuMode::holdPrompt: idScreens_.idPromptKey(key); break;
    case MenuMode::radio: radioKey(key); break;
    case MenuMode::idForm: idScreens_.formKey(key); break;
    case MenuMode::slicer: slicerKey(key); break;
    case MenuMode::options: optionsKey(key); break;
    case MenuMode::quit: quitKey(key); break;
    case MenuMode::threshold: idScreens_.thresholdKey(key); break;
  }
}

void KeyboardMenus::showHelpBar(bool clearResponse) {
  screen().setCursorShape(TextScreen::hiddenCursor);
  writeMenuLine(helpBarText(helpBarPage_, holding()), settings().quietColour);
  mode_ = MenuMode::main;
  if (clearResponse) clearResponseRow();
}

void KeyboardMenus::refreshHelpBar() {
  if (mode_ == MenuMode::main) showHelpBar(false);
}

void KeyboardMenus::systemReplaced() {
  if (TrunkSys* system = links_.currentSystem()) idScreens_.systemReplaced(system->systemId);
}

bool KeyboardMenus::holding() const {
  TrunkSys* system = links_.currentSystem();
  CallFollower* follower = system ? system->follower() : nullptr;
  return follower && follower->holdMode != HoldMode::search;
}

void KeyboardMenus::mainMenuKey(int key) {
  Settings& s = settings();
  switch (key) {
    case keyCode::escape: case 'Q': case 'q': openQuitPrompt(); return;
    case ' ': helpBarPage_ = 1 - helpBarPage_; break;
    case 'C': case 'c': openSlicerMenu(); return;
    case 'D': case 'd': s.hangTime = s.hangTime != 0 ? 0 : 2 * s.messagesPerSecond; break;
    case 'F': case 'f':
      // Switched on, the main loop draws the indicator afresh at its next update.
      if (s.frameIndicator)
        switchFrameIndicatorOff();
      else
        s.frameIndicator = true;
      break;
    case 'N': case 'n': s.seekNew = !s.seekNew; break;
    case 'V': case 'v': s.verbose = !s.verbose; break;
    case 'O': case 'o': drawOptionsLine(); mode_ = MenuMode::options; return;
    case 'R': case 'r':
      radioControl_ = 0;
      drawRadioLine();
      mode_ = MenuMode::radio;
      return;
    case 'T': case 't': idScreens_.thresholdPrompt(); mode_ = MenuMode::threshold; return;
    default:
      if (TrunkSys* system = links_.currentSystem(); system && systemKey(*system, key)) break;
      return;
  }
  showHelpBar(true);
}

// Returns whether the help bar is to be drawn again.
bool KeyboardMenus::systemKey(TrunkSys& system, int key) {
  switch (key) {
    case 'G': case 'g': case 'I': case 'i': case 'P': case 'p':
      idScreens_.idPrompt(key, "(to edit)");
      mode_ = MenuMode::editPrompt;
      return false;
    case 'm':
    case 'M': {
      const bool patch = key == 'M';
      idScreens_.idPrompt(patch ? 'p' : 'g', patch ? "(to hold - use lower-case 'm' for Group Hold)"
                                                   : "(to hold - use upper-case 'M' for Patch Hold)");
      mode_ = MenuMode::holdPrompt;
      idScreens_.holdPatch = patch;
      return false;
    }
    case 'H': case 'h': case keyCode::up: case keyCode::down: holdKey(system, key); return true;
    case 'S': case 's': system.save(); return false;
    default: return false;
  }
}

void KeyboardMenus::holdKey(TrunkSys& system, int key) {
  CallFollower* follower = system.follower();
  if (!follower) return;
  const bool wasHolding = holding();
  if (key == 'H' || key == 'h') {
    if (wasHolding)
      follower->resumeSearch();
    else
      follower->holdMonitored();
    return;
  }
  stepHeld(*follower, key == keyCode::up ? -1 : +1);
}

void KeyboardMenus::stepHeld(CallFollower& follower, int direction) {
  if (!holding()) follower.holdMonitored();
  if (direction < 0)
    follower.holdPreviousActive();
  else
    follower.holdNextActive();
}

void KeyboardMenus::afterRemoteChange(bool clearResponse) {
  if (mode_ == MenuMode::main) showHelpBar(clearResponse);
}

void KeyboardMenus::holdChannel(frequencyAssignment& channel) {
  if (CallFollower* follower = links_.currentSystem()->follower()) follower->holdChannel(channel);
  afterRemoteChange(true);
}

void KeyboardMenus::holdId(std::uint16_t id, bool patch) {
  if (CallFollower* follower = links_.currentSystem()->follower()) follower->holdId(id, patch);
  afterRemoteChange(true);
}

void KeyboardMenus::resumeSearch() {
  if (CallFollower* follower = links_.currentSystem()->follower()) follower->resumeSearch();
  afterRemoteChange(true);
}

void KeyboardMenus::stepHold(int direction) {
  if (CallFollower* follower = links_.currentSystem()->follower()) stepHeld(*follower, direction);
  afterRemoteChange(true);
}

void KeyboardMenus::setThreshold(unsigned threshold) {
  idScreens_.storeThreshold(threshold, mode_ == MenuMode::main);
  afterRemoteChange(false);
}

void KeyboardMenus::storeRecord(IdKind kind, std::uint16_t id, std::string_view title, std::uint16_t priority,
                                std::uint16_t colour) {
  idScreens_.storeRecord(kind, id, title, priority, colour, mode_ == MenuMode::main);
  afterRemoteChange(false);
}

void KeyboardMenus::save() { links_.currentSystem()->save(); }

void KeyboardMenus::openQuitPrompt() {
  writeMenuLine(formatted("enter X to quit without saving, <esc> to resume, or Q to save and quit %10s", ""),
                settings().errorColour);
  mode_ = MenuMode::quit;
}

void KeyboardMenus::quitKey(int key) {
  if (key == 'X' || key == 'x') {
    if (TrunkSys* system = links_.currentSystem()) system->disableSave();
    exitProgram(0);
  }
  // The exit path deletes the system, which saves it.
  if (key == 'Q' || key == 'q') exitProgram(0);
  if (key == keyCode::escape) showHelpBar(true);
}

void KeyboardMenus::drawRadioLine() const {
  const int volume = links_.scanner ? links_.scanner->volume : 0;
  const int squelch = links_.scanner ? links_.scanner->squelch : 0;
  writeMenuLine(formatted("%c=Volume (%d), %c=Squelch (%d), +=Increment, -=Decrement, <esc>,Q=MainMenu%40s",
                          letter('V', radioControl_ == 0), volume, letter('S', radioControl_ == 1), squelch, ""),
                settings().quietColour);
}

void KeyboardMenus::radioKey(int key) {
  if (isQuitOrEscape(key)) return showHelpBar(true);
  if (key == 'V' || key == 'v') radioControl_ = 0;
  else if (key == 'S' || key == 's') radioControl_ = 1;
  else if (key == '+') stepRadioValue(5);
  else if (key == '-') stepRadioValue(-5);
  else return;
  drawRadioLine();
}

void KeyboardMenus::stepRadioValue(int step) {
  Scanner* scanner = links_.scanner;
  if (!scanner) return;
  std::int32_t& value = radioControl_ == 0 ? scanner->volume : scanner->squelch;
  if (step > 0)
    value = value > 250 ? 255 : value + step;
  else
    value = value < 5 ? 0 : value + step;
  if (radioControl_ == 0)
    scanner->setVolume(value);
  else
    scanner->setSquelch(value);
}

void KeyboardMenus::openSlicerMenu() {
  Settings& s = settings();
  indicatorBeforeSlicer_ = s.frameIndicator;
  // The operator sees frame sync come and go while adjusting the slicer.
  s.frameIndicator = true;
  drawSlicerLine();
  mode_ = MenuMode::slicer;
}

void KeyboardMenus::drawSlicerLine() const {
  const Settings& s = settings();
  writeMenuLine(formatted("m=change slicer mode[%s], p=change slicer pin[%s], <esc>,Q=MainMenu%20s",
                          s.invertSlicer ? "INVERT" : "NORMAL", pinName(s.pinMask), ""),
                s.quietColour);
}

void KeyboardMenus::slicerKey(int key) {
  Settings& s = settings();
  if (isQuitOrEscape(key)) {
    if (!indicatorBeforeSlicer_) switchFrameIndicatorOff();
    return showHelpBar(true);
  }
  if (key == 'M' || key == 'm') s.invertSlicer = !s.invertSlicer;
  else if (key == 'P' || key == 'p') stepSlicerPin();
  else return;
  drawSlicerLine();
}

void KeyboardMenus::drawOptionsLine() const { writeMenuLine(dispositionTable().summary(), settings().quietColour); }

void KeyboardMenus::optionsKey(int key) {
  if (isQuitOrEscape(key)) return showHelpBar(true);
  switch (key) {
    case 'a': case 'c': case 'd': case 'e': case 'f': case 'l': case 'n': case 'p':
      dispositionTable().cycle(static_cast<char>(key));
      break;
    case 's':
      dispositionTable().cycle('s');
      // The log turns to the new order at once.
      if (TrunkSys* system = links_.currentSystem()) system->eventLog().redraw();
      break;
    default: return;
  }
  drawOptionsLine();
}

}  // namespace zembrix
