// The operator's keyboard: the main menu with its two help-bar pages, the
// radio, slicer and options menus, the quit prompt and the four toggles. The
// ID prompts, the ID form and the threshold entry are handed to IdScreens.
#pragma once

#include <cstdint>
#include <functional>

#include "ui/id_screens.h"

namespace zembrix {

class Keyboard;
class Scanner;
class TrunkSys;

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

  MenuMode menuMode() const { return mode_; }
  int helpBarPage() const { return helpBarPage_; }

 private:
  void handle(int key);
  void mainMenuKey(int key);
  bool systemKey(TrunkSys& system, int key);
  void holdKey(TrunkSys& system, int key);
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
