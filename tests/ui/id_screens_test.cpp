#include "ui/id_screens.h"

#include <gtest/gtest.h>

#include "doubles/keyboard_menus_test.h"
#include "platform/common/formatted.h"
#include "platform/common/settings.h"
#include "ui/bottom_rows.h"
#include "ui/key_codes.h"

namespace zembrix {
namespace {

using testing::KeyboardMenusTest;

constexpr int bs = keyCode::backspace, tab = keyCode::tab, enter = keyCode::enter, esc = keyCode::escape;
// Extended keys as they arrive: 0, then the scan code.
constexpr int ext = 0;

class IdScreensTest : public KeyboardMenusTest {
 protected:
  void keys(const std::vector<int>& codes) { press(codes); }
  designation& group(std::uint16_t id) { return *system->findGroup(id, 0); }
  designation& presetGroup(std::uint16_t id, const char* title, int priority, int colour) {
    designation& record = group(id);
    record.setTitle(title);
    record.priority = static_cast<std::uint8_t>(priority);
    record.colour = static_cast<std::uint8_t>(colour);
    return record;
  }
};

TEST_F(IdScreensTest, IdPromptOpensTheFormOrGoesBack) {
  struct Case {
    bool dec;
    std::vector<int> codes;
    MenuMode mode;
    const char* row42;  // its start
  };
  const Case cases[] = {
      {false, {'g', '0', '1', '2', '3'}, MenuMode::idForm, "ID:123  Title:"},
      {false, {'g', 'a', 'B', 'c', 'D'}, MenuMode::idForm, "ID:abcd Title:"},
      {false, {'g', '0', '0', '0', '0'}, MenuMode::main, "D=Delay"},
      {false, {'g', '1', '2', bs, '3', enter}, MenuMode::idForm, "ID:13   Title:"},
      {false, {'i', '2', '0', '0', tab}, MenuMode::idForm, "ID:200  Title:"},
      {false, {'g', '0', enter}, MenuMode::idForm, "ID:0    Title:"},
      {false, {'p', enter}, MenuMode::main, "D=Delay"},
      {false, {'g', 'x', 'z', '9', esc}, MenuMode::main, "D=Delay"},
      {true, {'g', '0', '0', '0', '4', '2'}, MenuMode::idForm, "ID:42    Title:"},
      {true, {'g', 'a', '7', enter}, MenuMode::idForm, "ID:7     Title:"},
      {true, {'P', '0', '0', '0', '0', '0'}, MenuMode::main, "D=Delay"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.codes));
    if (c.dec) useDec(); else useHex();
    makeMenus(&receiver);
    mark(43, 2, 'x');
    keys(c.codes);
    EXPECT_EQ(menus->menuMode(), c.mode);
    EXPECT_EQ(menuLine().substr(0, std::string(c.row42).size()), c.row42);
    EXPECT_EQ(shown(43), "") << "row 43 is cleared";
    press({esc});
  }
}

TEST_F(IdScreensTest, IdPromptTextsAndItsEntryCells) {
  useHex();
  type("i");
  EXPECT_EQ(menuLine(), "Radio ID: 0x____ (to edit)");
  EXPECT_TRUE(columnsNotIn(42, 1, 79, settings().quietColour).empty());
  EXPECT_EQ(screen().cursorShape(), entryCursor);
  EXPECT_EQ(screen().column(), 13);
  type("4f");
  EXPECT_EQ(textAt(42, 13, 2), "4f");
  EXPECT_TRUE(columnsNotIn(42, 13, 2, settings().normalColour).empty());
  EXPECT_EQ(screen().column(), 15);
  press({bs});
  EXPECT_EQ(textAt(42, 13, 5), "4    ");
  EXPECT_EQ(screen().column(), 14);
  press({esc});

  useDec();
  type("g");
  EXPECT_EQ(menuLine(), "Group ID: _____ (to edit)");
  EXPECT_EQ(screen().column(), 11);
}

// An EA site's radios take five hex digits or seven decimal ones; its groups
// keep the standard prompt.
TEST_F(IdScreensTest, RadioPromptOfAnExtendedSiteTakesTwentyBits) {
  system.reset();
  start(siteId, "E", true);
  makeMenus(&receiver);
  struct Case {
    bool dec;
    std::vector<int> codes;
    const char* prompt;
    MenuMode mode;
    const char* row42;
  };
  const Case cases[] = {
      {false, {'i'}, "Radio ID: 0x_____ (to edit)", MenuMode::editPrompt, "Radio ID: 0x_____"},
      {false, {'i', '3', '0', 'b', 'f', '6'}, "", MenuMode::idForm, "ID:30bf6 Title:"},
      {true, {'i'}, "Radio ID: _______ (to edit)", MenuMode::editPrompt, "Radio ID: _______"},
      {true, {'i', '1', '0', '4', '8', '5', '7', '5'}, "", MenuMode::idForm, "ID:1048575 Title:"},
      {true, {'i', '1', '0', '4', '8', '5', '7', '6'}, "", MenuMode::main, "D=Delay"},
      {false, {'g'}, "Group ID: 0x____ (to edit)", MenuMode::editPrompt, "Group ID: 0x____"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.codes));
    if (c.dec) useDec(); else useHex();
    keys(c.codes);
    if (*c.prompt) EXPECT_EQ(menuLine(), c.prompt);
    EXPECT_EQ(menus->menuMode(), c.mode);
    EXPECT_EQ(menuLine().substr(0, std::string(c.row42).size()), c.row42);
    if (menus->menuMode() != MenuMode::main) press({esc});
  }
  ASSERT_NE(system->radios().find(0x30BF6), nullptr);
  EXPECT_EQ(system->radios().find(0x0BF6), nullptr);
}

TEST_F(IdScreensTest, GroupPromptOffersTheHeldGroup) {
  useHex();
  presetGroup(0x0123, "Fire", 20, 7);
  system->follower()->holdId(0x0123, false);
  type("G");
  EXPECT_EQ(menuLine(), "Group ID: 0x0123 (to edit)");
  press({enter});
  EXPECT_EQ(menus->menuMode(), MenuMode::idForm);
  EXPECT_EQ(menuLine().substr(0, 18), "ID:123  Title:Fire");
  press({esc});

  useDec();
  type("g");
  EXPECT_EQ(menuLine(), "Group ID:   291 (to edit)");
  type("5");
  EXPECT_EQ(textAt(42, 11, 5), "5 291") << "typing overwrites the offered ID from its first cell";
}

TEST_F(IdScreensTest, FormLaysOutItsFieldsInBothFormats) {
  presetGroup(0x0123, "Fire", 45, 7);
  struct Case {
    bool dec;
    const char* keys;
    std::vector<int> valueColumns;
    const char* line;
  };
  const Case cases[] = {
      {false, "g0123", {4, 15, 46, 55}, "ID:123  Title:Fire                      Prty:45 Color:7"},
      {true, "g00291", {4, 16, 47, 56}, "ID:291   Title:Fire                      Prty:45 Color:7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    if (c.dec) useDec(); else useHex();
    type(c.keys);
    EXPECT_EQ(menuLine(), c.line);
    const int ends[] = {c.valueColumns[0] + (c.dec ? 5 : 4), c.valueColumns[1] + 25, c.valueColumns[2] + 2,
                        c.valueColumns[3] + 2};
    int labelStart = 1;
    for (int field = 0; field < 4; ++field) {
      const int value = c.valueColumns[field];
      EXPECT_TRUE(columnsNotIn(42, labelStart, value - labelStart, settings().quietColour).empty()) << field;
      EXPECT_TRUE(columnsNotIn(42, value, ends[field] - value, settings().normalColour).empty()) << field;
      labelStart = ends[field];
    }
    EXPECT_EQ(screen().column(), c.valueColumns[1]) << "editing starts in the title";
    EXPECT_EQ(screen().cursorShape(), entryCursor);
    press({esc});
  }
}

TEST_F(IdScreensTest, FormEditingKeysAndTheStoredValues) {
  using namespace scanCode;
  struct Case {
    const char* name;
    std::vector<int> codes;  // after the form for group 0x0123 opened
    const char* title;
    int priority, colour;
  };
  const Case cases[] = {
      {"typing overwrites", {'P', 'o', enter}, "Pore", 45, 7},
      {"backspace", {ext, right, ext, right, bs, enter}, "Fre", 45, 7},
      {"backspace in the first cell", {bs, 'X', enter}, "Xire", 45, 7},
      {"delete", {ext, del, enter}, "ire", 45, 7},
      {"delete in the last cell", {ext, right, ext, right, ext, right, ext, del, enter}, "Fir", 45, 7},
      {"insert", {ext, insert, 'X', enter}, "XFire", 45, 7},
      {"left stops at the first cell", {ext, left, 'X', ext, left, 'Y', enter}, "Yire", 45, 7},
      {"arrows and keys the form ignores", {ext, up, ext, down, ext, home, ext, end, 1, enter}, "Fire", 45, 7},
      {"blank title", {ext, del, ext, del, ext, del, ext, del, tab, enter}, " ", 45, 7},
      {"comma and quote refused", {',', '"', 'A', enter}, "Aire", 45, 7},
      {"priority overwrites", {tab, '7', tab, enter}, "Fire", 75, 7},
      {"priority deleted down to one digit", {tab, '7', ext, del, enter}, "Fire", 7, 7},
      {"letters refused in numbers", {tab, 'a', '3', enter}, "Fire", 35, 7},
      {"right past the last cell completes", {tab, ext, right, ext, right, '9', enter}, "Fire", 45, 9},
      {"colour 99 keeps six bits", {tab, tab, '9', '9'}, "Fire", 45, 35},
      {"colour 48 blinks and beeps", {tab, tab, '4', '8'}, "Fire", 45, 48},
      {"unreadable number keeps the old value", {tab, ' ', ' ', enter}, "Fire", 45, 7},
      {"escape abandons", {'Z', tab, '9', esc}, "Fire", 45, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    presetGroup(0x0123, "Fire", 45, 7);
    type("g0123");
    ASSERT_EQ(menus->menuMode(), MenuMode::idForm);
    keys(c.codes);
    EXPECT_EQ(menus->menuMode(), MenuMode::main);
    const designation& record = group(0x0123);
    EXPECT_EQ(record.titleText(), c.title);
    EXPECT_EQ(record.priority, c.priority);
    EXPECT_EQ(record.colour, c.colour);
  }
}

TEST_F(IdScreensTest, FormEditsRedrawTheValueAndKeepTheCursor) {
  presetGroup(0x0123, "Fire", 45, 7);
  type("g0123");
  press({ext, scanCode::right, ext, scanCode::insert});
  EXPECT_EQ(textAt(42, 15, 6), "F ire ");
  EXPECT_EQ(screen().column(), 16);
  type("l");
  EXPECT_EQ(textAt(42, 15, 6), "Flire ");
  EXPECT_EQ(screen().column(), 17);
  press({bs});
  EXPECT_EQ(textAt(42, 15, 6), "Fire  ");
  EXPECT_EQ(screen().column(), 16);
}

TEST_F(IdScreensTest, FieldHintsAndTheConfirmation) {
  presetGroup(0x0123, "Fire", 45, 7);
  type("g0123");
  press({tab});
  EXPECT_EQ(shown(43), "Priority 0 Best, larger worse. > 50 not scanned");
  EXPECT_EQ(screen().column(), 46);
  press({tab});
  EXPECT_EQ(shown(43), "Colors, +16=blink, +32=beep  0  1  2  3  4  5  6  7  8  9 10 11 12 13 14 15");
  EXPECT_EQ(screen().cell(43, 29 + 3 * 12).attribute, 12) << "each number in its own colour";
  EXPECT_EQ(screen().cell(43, 1).attribute, settings().quietColour);
  type("12");
  EXPECT_EQ(shown(43), "ID:123  Title:Fire                      Prty:45 Color:12");
  EXPECT_TRUE(columnsNotIn(43, 1, 79, settings().normalColour).empty());
  EXPECT_EQ(menuLine().substr(0, 7), "D=Delay");
}

TEST_F(IdScreensTest, WhereCallsAreRecordedTheFormHasTheRecordFlagAfterTheColour) {
  settings().recordingCalls = true;
  presetGroup(0x0123, "Fire", 45, 7);
  type("g0123");
  press({tab, tab, tab});
  EXPECT_EQ(shown(43), "Rec 1: its calls are recorded, whatever TRACKRECORDALLOW and TRACKRECORDDENY say");
  EXPECT_EQ(screen().column(), 62);
  type("1");
  EXPECT_TRUE(system->groups().find(0x0123)->recorded);
  EXPECT_EQ(shown(43), "ID:123  Title:Fire                      Prty:45 Color:7  Rec:1");
  type("g0123");
  EXPECT_EQ(shown(42).substr(0, 62), "ID:123  Title:Fire                      Prty:45 Color:7  Rec:1");
  press({tab, tab, tab});
  type("0");
  EXPECT_FALSE(system->groups().find(0x0123)->recorded);
}

// An encrypted talkgroup from an imported list is never followed (priority
// 100): its three digits have their own cells, and the form stores them back.
TEST_F(IdScreensTest, FormKeepsANeverFollowedPriorityInItsOwnCells) {
  presetGroup(0x0123, "Fire", 100, 7);
  type("g0123");
  EXPECT_EQ(menuLine(), "ID:123  Title:Fire                      Prty:100 Color:7");
  press({tab});
  type("05");
  press({enter});
  EXPECT_EQ(system->groups().find(0x0123)->priority, 50) << "typing overwrites from the first cell, as elsewhere";
  presetGroup(0x0123, "Fire", 100, 7);
  type("g0123");
  press({enter});
  EXPECT_EQ(system->groups().find(0x0123)->priority, 100);
}

// The system the form was opened on is gone by the time Enter is pressed.
TEST_F(IdScreensTest, FormStoresIntoTheSystemCurrentAtEnter) {
  presetGroup(0x0123, "Fire", 45, 7);
  type("g0123");
  type("Pump");
  system.reset();
  start(0x0005);
  press({enter});
  ASSERT_EQ(system->systemId, 0x0005);
  const designation* stored = system->groups().find(0x0123);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->titleText(), "Pump");
  EXPECT_EQ(shown(43), "ID:123  Title:Pump                      Prty:45 Color:7");
}

TEST_F(IdScreensTest, NewSiteClosesWhatWasTypedForTheOldOne) {
  struct Case {
    const char* keys;  // on site 1234, before site 0005 replaces it; Enter follows
    MenuMode mode;
    const char* row42;  // its start
    const char* row43;
  };
  const Case cases[] = {
      {"g0123Pump", MenuMode::main, "D=Delay", "Site changed to 0005: ID form closed, edit not stored"},
      {"g01", MenuMode::main, "D=Delay", "Site changed to 0005: ID prompt closed"},
      {"m01", MenuMode::main, "D=Delay", "Site changed to 0005: ID prompt closed"},
      {"t7", MenuMode::main, "D=Delay", "Site changed to 0005: threshold prompt closed"},
      {"r", MenuMode::radio, "V=Volume", "Imported 0 Groups, 0 Radios, 0 Patches, 0 MsgText"},
      {"", MenuMode::main, "D=Delay", "Imported 0 Groups, 0 Radios, 0 Patches, 0 MsgText"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    start();
    makeMenus(&receiver);
    type(c.keys);
    system.reset();
    start(0x0005);
    menus->systemReplaced();
    press({enter});
    EXPECT_EQ(menus->menuMode(), c.mode);
    EXPECT_EQ(menuLine().substr(0, std::string(c.row42).size()), c.row42);
    EXPECT_EQ(shown(43), c.row43);
    if (std::string(c.row43).starts_with("Site")) {
      EXPECT_TRUE(columnsNotIn(43, 1, 79, settings().warnColour).empty());
    }
    EXPECT_EQ(system->groups().count(), 0u) << "no record was made or edited in the new system";
    EXPECT_EQ(system->follower()->holdMode, HoldMode::search);
    EXPECT_EQ(settings().scanThreshold, 50);
  }
}

TEST_F(IdScreensTest, ThresholdEntry) {
  struct Case {
    int threshold;
    std::vector<int> codes;
    int after;
    const char* row43;
  };
  const Case cases[] = {
      {50, {'9', '9'}, 99, "Scan Threshold set. Audio will not be monitored for prty > 99"},
      {10, {'5', enter}, 50, "Scan Threshold set. Audio will not be monitored for prty > 50"},
      {50, {'7', tab}, 70, "Scan Threshold set. Audio will not be monitored for prty > 70"},
      {50, {' ', '7'}, 7, "Scan Threshold set. Audio will not be monitored for prty > 7"},
      {50, {'x', enter}, 50, "Scan Threshold set. Audio will not be monitored for prty > 50"},
      {50, {' ', ' '}, 50, ""},
      {50, {'1', esc}, 50, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.codes));
    settings().scanThreshold = static_cast<std::uint8_t>(c.threshold);
    // A set threshold leaves the rest of the row; going back clears it.
    mark(43, 70, 'x');
    type("t");
    EXPECT_EQ(menus->menuMode(), MenuMode::threshold);
    EXPECT_EQ(screen().column(), 33);
    keys(c.codes);
    EXPECT_EQ(settings().scanThreshold, c.after);
    const std::string row43 = c.row43;
    EXPECT_EQ(shown(43), row43.empty() ? "" : formatted("%-69sx", c.row43));
    EXPECT_EQ(menus->menuMode(), MenuMode::main);
  }
}

TEST_F(IdScreensTest, ThresholdPromptShowsTheCurrentValue) {
  settings().scanThreshold = 7;
  type("T");
  EXPECT_EQ(menuLine(), "set scan threshold: priority <= 07 can be monitored");
  EXPECT_TRUE(columnsNotIn(42, 33, 2, settings().normalColour).empty());
  EXPECT_TRUE(columnsNotIn(42, 1, 32, settings().quietColour).empty());
  EXPECT_EQ(screen().cursorShape(), entryCursor);
}

}  // namespace
}  // namespace zembrix
