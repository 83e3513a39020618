// The operator's keyboard: the main menu with its two help-bar pages, the
// radio, slicer and options menus, the quit prompt and the four toggles. The
// ID prompts, the ID form and the threshold entry are handed to IdScreens.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "ui/id_screens.h"

namespace zembrix {

class CallFollower;
class Keyboard;
class Scanner;
class TrunkSys;
struct frequencyAssignment;

struct MenuLinks {
  Keyboard& keyboard;  // the scan code after a 0 is read from here
  std::function<TrunkSys*()> currentSystem;  // null while there is none
  Scanner* scanner;  // null without a receiver object
};

class KeyboardMenus {
 public:
  explicit KeyboardMenus(MenuLinks links);

  // The main loop has read the first code of a waiting key.
  void pollKeyboard(int firstCode);
  // Back to the main menu; clearResponse also blanks row 43.
  void showHelpBar(bool clearResponse);
  // The help bar drawn again with the toggles as they are now, when it is
  // showing; a menu or prompt that is open stays open.
  void refreshHelpBar();
  // A new site's system has become the current one.
  void systemReplaced();

  // The keys' operations asked for another way (the web page's controls),
  // on the current system, which the caller has made sure of. Rows 42 and 43
  // change as the keys change them only while the main menu shows, so a
  // prompt or the form the operator has open stays as it is.
  void holdChannel(frequencyAssignment& channel);
  void holdId(std::uint16_t id, bool patch);
  void resumeSearch();
  // +1 as the Down key, -1 as Up.
  void stepHold(int direction);
  void setThreshold(unsigned threshold);
  void storeRecord(IdKind kind, std::uint16_t id, std::string_view title, std::uint16_t priority,
                   std::uint16_t colour);
  void save();

  MenuMode menuMode() const { return mode_; }
  int helpBarPage() const { return helpBarPage_; }

 private:
  void handle(int key);
  void mainMenuKey(int key);
  bool systemKey(TrunkSys& system, int key);
  void holdKey(TrunkSys& system, int key);
  void stepHeld(CallFollower& follower, int direction);
  void afterRemoteChange(bool clearResponse);
  void radioKey(int key);
  void slicerKey(int key);
  void optionsKey(int key);
  void quitKey(int key);
  void openQuitPrompt();
  void openSlicerMenu();
  void drawRadioLine() const;
  void drawSlicerLine() const;
  void drawOptionsLine() const;
  void stepRadioValue(int step);
  bool holding() const;

  MenuLinks links_;
  MenuMode mode_ = MenuMode::main;
  IdScreens idScreens_;
  int helpBarPage_ = 0;
  int radioControl_ = 0;  // 0 volume, 1 squelch
  bool indicatorBeforeSlicer_ = false;
};

}  // namespace zembrix
