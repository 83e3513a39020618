#include "ui/keyboard_menus.h"

#include <gtest/gtest.h>

#include "doubles/keyboard_menus_test.h"
#include "platform/common/settings.h"
#include "scanner/receiver_models.h"
#include "system/disposition_table.h"
#include "system/options.h"
#include "ui/bottom_rows.h"
#include "ui/key_codes.h"

namespace zembrix {
namespace {

using testing::KeyboardMenusTest;
using testing::ProgramExit;

constexpr const char* pageZero = "D=Delay I,G,P=edit V=Verbose n=seekNew m,M=manhold h=Hold/srch space=More";
constexpr const char* pageOne = "f=FrmInd Radio Save ESC,Q=QuitMenu Cfg Options Thresh space=More";

TEST_F(KeyboardMenusTest, HelpBarShowsEachToggleAndClearsTheResponseRow) {
  struct Case {
    const char* keys;
    const char* bar;
  };
  const Case cases[] = {
      {"", pageZero},
      {" ", pageOne},
      {"  ", pageZero},
      {"d", "d=Delay I,G,P=edit V=Verbose n=seekNew m,M=manhold h=Hold/srch space=More"},
      {"Dd", pageZero},
      {"V", "D=Delay I,G,P=edit v=Verbose n=seekNew m,M=manhold h=Hold/srch space=More"},
      {"nN", pageZero},
      {"n", "D=Delay I,G,P=edit V=Verbose N=seekNew m,M=manhold h=Hold/srch space=More"},
      {" F", "F=FrmInd Radio Save ESC,Q=QuitMenu Cfg Options Thresh space=More"},
      {" Ff", pageOne},
      {"zZ!", pageZero},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("keys '") + c.keys + "'");
    settings().reset();
    makeMenus(&receiver);
    mark(43, 5, 'x', 12);
    type(c.keys);
    EXPECT_EQ(menuLine(), c.bar);
    EXPECT_TRUE(columnsNotIn(42, 1, 79, settings().quietColour).empty());
    if (c.keys[0] != '\0' && c.keys[0] != 'z') {
      EXPECT_EQ(shown(43), "") << "a toggle redraws the help bar and clears row 43";
    }
    EXPECT_EQ(menus->menuMode(), MenuMode::main);
    EXPECT_EQ(screen().cursorShape(), TextScreen::hiddenCursor);
  }
}

TEST_F(KeyboardMenusTest, DelayTwiceRestoresTheHangTimeOfTheBitRate) {
  settings().setBitRate(4800);
  const int twoSeconds = 2 * settings().messagesPerSecond;
  settings().hangTime = twoSeconds;
  type("d");
  EXPECT_EQ(settings().hangTime, 0);
  type("d");
  EXPECT_EQ(settings().hangTime, twoSeconds);
  EXPECT_EQ(menuLine().substr(0, 7), "D=Delay");
}

TEST_F(KeyboardMenusTest, FrameIndicatorKeySwitchesAndBlanksItsCells) {
  type("f");
  EXPECT_TRUE(settings().frameIndicator);
  mark(1, 51, '|');
  mark(1, 52, '@', 3);
  type("F");
  EXPECT_FALSE(settings().frameIndicator);
  EXPECT_EQ(textAt(1, 51, 2), "  ");
  EXPECT_TRUE(columnsNotIn(1, 51, 2, settings().normalColour).empty());
}

TEST_F(KeyboardMenusTest, KeysThatNeedASystemDoNothingWithoutOne) {
  system.reset();
  for (int key : std::vector<int>{'G', 'g', 'I', 'i', 'P', 'p', 'm', 'M', 'H', 'h', 'S', 's', keyCode::up, keyCode::down}) {
    SCOPED_TRACE(key);
    mark(42, 1, '#');
    mark(43, 1, '#');
    if (key >= 512)
      press({0, key == keyCode::up ? scanCode::up : scanCode::down});
    else
      press({key});
    EXPECT_EQ(textAt(42, 1, 1), "#");
    EXPECT_EQ(textAt(43, 1, 1), "#");
    EXPECT_EQ(menus->menuMode(), MenuMode::main);
  }
}

TEST_F(KeyboardMenusTest, UnlistedExtendedKeysReachNoMode) {
  struct Case {
    const char* opening;
    MenuMode mode;
  };
  const Case cases[] = {{"", MenuMode::main},       {"R", MenuMode::radio},     {"C", MenuMode::slicer},
                        {"O", MenuMode::options},   {"Q", MenuMode::quit},      {"T", MenuMode::threshold},
                        {"g", MenuMode::editPrompt}, {"m", MenuMode::holdPrompt}, {"g0042", MenuMode::idForm}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opening);
    makeMenus(&receiver);
    type(c.opening);
    ASSERT_EQ(menus->menuMode(), c.mode);
    const std::string row42 = screen().rowText(42), row43 = screen().rowText(43);
    const int column = screen().column();
    // F1, then F1 again with 0x00 in place of the scan code's high byte.
    press({0, f1, 0, 0x85});
    EXPECT_EQ(menus->menuMode(), c.mode);
    EXPECT_EQ(screen().rowText(42), row42);
    EXPECT_EQ(screen().rowText(43), row43);
    EXPECT_EQ(screen().column(), column);
    press({keyCode::escape});
  }
}

TEST_F(KeyboardMenusTest, RadioMenuStepsTheSelectedValueWithinItsLimits) {
  struct Case {
    int volume, squelch;
    const char* keys;
    int volumeAfter, squelchAfter;
    const char* line;
  };
  const Case cases[] = {
      {252, 80, "R+", 255, 80, "V=Volume (255), s=Squelch (80), +=Increment, -=Decrement, <esc>,Q=MainMenu"},
      {3, 80, "R-", 0, 80, "V=Volume (0), s=Squelch (80), +=Increment, -=Decrement, <esc>,Q=MainMenu"},
      {130, 250, "Rs+", 130, 255, "v=Volume (130), S=Squelch (255), +=Increment, -=Decrement, <esc>,Q=MainMenu"},
      {130, 250, "Rs+-V", 130, 250, "V=Volume (130), s=Squelch (250), +=Increment, -=Decrement, <esc>,Q=MainMenu"},
      {130, 80, "R++x-", 135, 80, "V=Volume (135), s=Squelch (80), +=Increment, -=Decrement, <esc>,Q=MainMenu"},
      // Squelch was selected when the menu was last left: R selects volume again.
      {130, 80, "RsqR", 130, 80, "V=Volume (130), s=Squelch (80), +=Increment, -=Decrement, <esc>,Q=MainMenu"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    receiver.volume = c.volume;
    receiver.squelch = c.squelch;
    type(c.keys);
    EXPECT_EQ(receiver.volume, c.volumeAfter);
    EXPECT_EQ(receiver.squelch, c.squelchAfter);
    EXPECT_EQ(menuLine(), c.line);
    EXPECT_EQ(menus->menuMode(), MenuMode::radio);
    type("Q");
    EXPECT_EQ(menuLine(), pageZero);
  }
}

TEST_F(KeyboardMenusTest, OnlyAReceiverThatTakesLevelsGetsACommandPerStep) {
  type("R+-");
  EXPECT_EQ(line.bytes(), "") << "the AR8000 has no volume command";
  press({keyCode::escape});

  PCR1000 pcr(*receiverModel("PCR1000"), &line.port, 38400);
  makeMenus(&pcr);
  line.forget();
  type("R+");
  EXPECT_EQ(line.bytes(), "J4087\n");
  type("s-");
  EXPECT_EQ(line.bytes(), "J4087\nJ414b\n");
  EXPECT_EQ(pcr.volume, 135);
  EXPECT_EQ(pcr.squelch, 75);
}

TEST_F(KeyboardMenusTest, SlicerMenuChangesPolarityAndCyclesThePin) {
  type("c");
  EXPECT_TRUE(settings().frameIndicator) << "the sync indicator is shown while the slicer is adjusted";
  EXPECT_EQ(menuLine(), "m=change slicer mode[NORMAL], p=change slicer pin[CTS], <esc>,Q=MainMenu");
  struct Step {
    char key;
    std::uint8_t pinMask;
    const char* hint;
    const char* line;
  };
  const Step steps[] = {
      {'p', 0x20, "wantDSR", "m=change slicer mode[NORMAL], p=change slicer pin[DSR], <esc>,Q=MainMenu"},
      {'P', 0x80, "wantDCD", "m=change slicer mode[NORMAL], p=change slicer pin[DCD], <esc>,Q=MainMenu"},
      {'m', 0x80, "wantDCD", "m=change slicer mode[INVERT], p=change slicer pin[DCD], <esc>,Q=MainMenu"},
      {'p', 0x10, "wantCTS", "m=change slicer mode[INVERT], p=change slicer pin[CTS], <esc>,Q=MainMenu"},
      {'x', 0x10, "wantCTS", "m=change slicer mode[INVERT], p=change slicer pin[CTS], <esc>,Q=MainMenu"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.key);
    press({step.key});
    EXPECT_EQ(settings().pinMask, step.pinMask);
    EXPECT_EQ(settings().pinHint, step.hint);
    EXPECT_EQ(menuLine(), step.line);
  }
  EXPECT_TRUE(settings().invertSlicer);
  mark(1, 52, '@');
  press({keyCode::escape});
  EXPECT_FALSE(settings().frameIndicator) << "off when the menu was opened, off again";
  EXPECT_EQ(textAt(1, 51, 2), "  ");
  EXPECT_EQ(menuLine(), pageZero);

  settings().frameIndicator = true;
  type("Cq");
  EXPECT_TRUE(settings().frameIndicator);
}

TEST_F(KeyboardMenusTest, SlicerPinSetSomeOtherWayStays) {
  settings().pinMask = 0x40;
  type("Cp");
  EXPECT_EQ(settings().pinMask, 0x40);
  EXPECT_EQ(menuLine(), "m=change slicer mode[NORMAL], p=change slicer pin[DCD], <esc>,Q=MainMenu");
}

TEST_F(KeyboardMenusTest, OptionsMenuCyclesLowerCaseLettersOnly) {
  type("O");
  EXPECT_EQ(menus->menuMode(), MenuMode::options);
  EXPECT_EQ(menuLine(), dispositionTable().summary().substr(0, 79));
  for (char letter : {'a', 'c', 'd', 'e', 'f', 'l', 'n', 'p'}) {
    SCOPED_TRACE(letter);
    const char before = dispositionTable().disposition(letter);
    press({letter});
    EXPECT_NE(dispositionTable().disposition(letter), before);
    EXPECT_EQ(menuLine(), dispositionTable().summary().substr(0, 79));
  }
  const std::string summary = dispositionTable().summary();
  type("ACx");
  EXPECT_EQ(dispositionTable().summary(), summary) << "upper-case letters do nothing";
  type("q");
  EXPECT_EQ(menuLine(), pageZero);
}

TEST_F(KeyboardMenusTest, ScrollOptionRepaintsTheLogInTheNewOrder) {
  scrlog& log = system->eventLog();
  log.addLine("12:00:00 first");
  log.addLine("12:00:01 second");
  const int top = log.firstRow(), bottom = log.firstRow() + log.rowCount() - 1;
  const std::string topBefore = screen().rowText(top), bottomBefore = screen().rowText(bottom);
  ASSERT_NE(topBefore, bottomBefore);
  type("Os");
  EXPECT_EQ(screen().rowText(top).substr(0, 15) + screen().rowText(bottom).substr(0, 15),
            bottomBefore.substr(0, 15) + topBefore.substr(0, 15));
}

TEST_F(KeyboardMenusTest, QuitPromptTakesOnlyItsKeys) {
  press({keyCode::escape});
  EXPECT_EQ(menuLine(), "enter X to quit without saving, <esc> to resume, or Q to save and quit");
  EXPECT_TRUE(columnsNotIn(42, 1, 79, settings().errorColour).empty());
  press({'S', 's', ' ', 'a', keyCode::enter, 0, scanCode::up});
  EXPECT_EQ(menus->menuMode(), MenuMode::quit);
  press({keyCode::escape});
  EXPECT_EQ(menuLine(), pageZero);
}

TEST_F(KeyboardMenusTest, QuitKeysEndTheProgramWithOrWithoutSaving) {
  struct Case {
    const char* keys;
    int saveOnExit;
  };
  const Case cases[] = {{"qQ", 1}, {"qq", 1}, {"QX", 0}, {"qx", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    start();
    makeMenus(&receiver);
    try {
      type(c.keys);
      ADD_FAILURE() << "the program did not end";
    } catch (const ProgramExit& exit) {
      EXPECT_EQ(exit.code, 0);
    }
    keyboard.keys.clear();
    EXPECT_EQ(system->saveOnExit, c.saveOnExit);
  }
}

TEST_F(KeyboardMenusTest, SaveWritesTheFilesAndLeavesTheMenuLine) {
  system->findGroup(0x0045, 0);
  mark(42, 1, '#');
  type("S");
  EXPECT_TRUE(dir.exists(file("Grp.txt")));
  EXPECT_EQ(textAt(43, 1, 15), "Saved 1 Groups,");
  EXPECT_EQ(textAt(42, 1, 1), "#");
}

TEST_F(KeyboardMenusTest, ManualHoldOfAGroupOrPatchAndResume) {
  type("m");
  EXPECT_EQ(menuLine(), "Group ID: 0x____ (to hold - use upper-case 'M' for Patch Hold)");
  EXPECT_EQ(screen().cursorShape(), entryCursor);
  EXPECT_EQ(screen().column(), 13);
  type("0123");
  CallFollower& follower = *system->follower();
  EXPECT_EQ(follower.holdMode, HoldMode::group);
  EXPECT_EQ(follower.held->id, 0x0123);
  EXPECT_EQ(menuLine(), "D=Delay I,G,P=edit V=Verbose n=seekNew m,M=manhold H=Hold/srch space=More");
  type("h");
  EXPECT_EQ(follower.holdMode, HoldMode::search);
  EXPECT_EQ(menuLine(), pageZero);

  type("M");
  EXPECT_EQ(menuLine(), "Patch ID: 0x____ (to hold - use lower-case 'm' for Group Hold)");
  press({'4', '2', keyCode::enter});
  EXPECT_EQ(follower.holdMode, HoldMode::patch);
  EXPECT_EQ(follower.held->id, 0x42);
}

TEST_F(KeyboardMenusTest, OptionTextsOfTheSystemFileRedrawTheHelpBar) {
  settings().hangTime = 132;
  mark(43, 3, 'x');
  applyOptionLetters("nVdF", [this] { menus->refreshHelpBar(); });
  EXPECT_FALSE(settings().seekNew);
  EXPECT_TRUE(settings().verbose);
  EXPECT_EQ(settings().hangTime, 0);
  EXPECT_TRUE(settings().frameIndicator);
  EXPECT_EQ(menuLine(), "d=Delay I,G,P=edit V=Verbose n=seekNew m,M=manhold h=Hold/srch space=More");
  EXPECT_EQ(textAt(43, 3, 1), "x") << "row 43 is left as it was";
}

// A new site's file read while the operator is in a menu or prompt.
TEST_F(KeyboardMenusTest, OptionTextsLeaveAnOpenMenuOpen) {
  struct Case {
    const char* keys;
    MenuMode mode;
  };
  const Case cases[] = {{"r", MenuMode::radio}, {"c", MenuMode::slicer}, {"o", MenuMode::options},
                        {"q", MenuMode::quit},  {"g01", MenuMode::editPrompt}, {"t", MenuMode::threshold}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    settings().seekNew = false;
    type(c.keys);
    const std::string line = menuLine();
    applyOptionLetters("N", [this] { menus->refreshHelpBar(); });
    EXPECT_TRUE(settings().seekNew);
    EXPECT_EQ(menus->menuMode(), c.mode);
    EXPECT_EQ(menuLine(), line);
    makeMenus(&receiver);
  }
}

}  // namespace
}  // namespace zembrix
