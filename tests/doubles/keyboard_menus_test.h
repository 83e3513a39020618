// Tests of the keyboard menus on a real system in a temp folder: keys are fed
// through a fake keyboard and handed on as the main loop does, extended keys
// as 0 and their scan code.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "doubles/fake_console.h"
#include "doubles/fake_keyboard.h"
#include "doubles/trunk_sys_test.h"
#include "platform/pc/keyboard.h"
#include "ui/keyboard_menus.h"

namespace zembrix::testing {

class KeyboardMenusTest : public TrunkSysTest {
 protected:
  static constexpr int f1 = 59;

  void SetUp() override {
    TrunkSysTest::SetUp();
    start();
    takeNotices();
    makeMenus(&receiver);
  }
  void TearDown() override {
    menus.reset();
    TrunkSysTest::TearDown();
  }

  void makeMenus(Scanner* scanner) {
    menus = std::make_unique<KeyboardMenus>(MenuLinks{keyboard, [this] { return system.get(); }, scanner});
    menus->showHelpBar(true);
  }
  void press(const std::vector<int>& codes) {
    keyboard.keys.insert(keyboard.keys.end(), codes.begin(), codes.end());
    while (keyboard.keyWaiting()) menus->pollKeyboard(keyboard.readKey());
  }
  void type(const std::string& text) { press(std::vector<int>(text.begin(), text.end())); }
  // The row's text with trailing blanks cut.
  static std::string shown(int row) {
    std::string text = screen().rowText(row);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  static std::string menuLine() { return shown(42); }

  FakeKeyboard keyboard;
  FakeConsole console;
  std::unique_ptr<KeyboardMenus> menus;
};

}  // namespace zembrix::testing
