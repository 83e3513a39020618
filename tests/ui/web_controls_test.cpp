/*
 * Checks that commands from the web page have the same effect as the operator's keys. The fixture
 * writes a small site to disk, starts it and puts calls on it; ask passes form fields to the
 * controls, and outcome takes a snapshot of the screen, the hold, the threshold, one group and the
 * backup file. Equivalence is shown by running keys and commands on two fresh copies of the site
 * and comparing snapshots, and a refusal by a snapshot that stays the same.
 */
#include "ui/web_controls.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "doubles/keyboard_menus_test.h"
#include "platform/common/settings.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/text_screen.h"
#include "system/trunk_sys.h"

namespace zembrix {
namespace {

// A site with calls on channels 1 (group 0x45, monitored), 2 (group 0x46) and
// 4 (patch 0x801); channel 3 is idle.
class WebControlsTest : public testing::KeyboardMenusTest {
 protected:
  // Goes straight to TrunkSysTest::SetUp, because startSite itself starts the system and makes the
  // menus once the site files are written.
  void SetUp() override {
    TrunkSysTest::SetUp();
    startSite();
  }

  // The same site afresh, from the same files.
  void startSite() {
    menus.reset();
    system.reset();
    // The backup file is how outcome tells that a save took place, so one left by an earlier run
    // has to go.
    std::filesystem::remove(dir.file(file("Grp.txt.bak")));
    dir.write(file("Sys.txt"),
              "Metro\nPLAN=8\nTHRESHOLD=50\n  v851.0125,1\n  v852.0125,2\n  v853.0125,3\n  v854.0125,4\n");
    dir.write(file("Grp.txt"), "0045,7,10,\"Fire Dispatch\"\n0046,7,60,\"Police\"\n");
    dir.write(file("Ptch.txt"), "0801,7,0,\"Patch\"\n");
    start();
    takeNotices();
    screen().clear();
    makeMenus(&receiver);
    // The controls refer to the menus, which must therefore be made first. The system is looked up
    // through the function instead, so a test can take it away later.
    controls = std::make_unique<WebControls>(*menus, [this] { return system.get(); });
    system->groupCallUpdate(1, 0x0045, 0);
    system->groupCallUpdate(2, 0x0046, 0);
    system->groupCallUpdate(4, 0x0801, 0);
    system->channelTable()[0].monitored = true;
  }

  WebCommandAnswer ask(const FormFields& fields) { return controls->carryOut(WebCommand{1, fields}); }

  // What the operator sees and what the system holds after a change.
  std::vector<std::string> outcome() {
    // Needs a running system. An id of 0 in the snapshot stands for no held call.
    CallFollower& follower = *system->follower();
    designation& fire = *system->groups().findOrCreate(0x0045, 0);
    return {std::to_string(static_cast<int>(follower.holdMode)),
            std::to_string(follower.held ? follower.held->id : 0),
            shown(3),
            shown(42),
            shown(43),
            std::to_string(settings().scanThreshold),
            std::string(fire.titleText()) + "/" + std::to_string(fire.priority) + "/" + std::to_string(fire.colour),
            dir.exists(file("Grp.txt.bak")) ? "saved" : "not saved"};
  }

  std::unique_ptr<WebControls> controls;
};

TEST_F(WebControlsTest, EachControlActsAsItsKeys) {
  struct Case {
    const char* what;
    std::vector<int> keys;
    std::vector<FormFields> commands;
  };
  auto text = [](const std::string& typed) { return std::vector<int>(typed.begin(), typed.end()); };
  // Keys give ids in hexadecimal and forms give them in decimal: 0045 is 69, 0046 is 70 and 0801
  // is 2049. In the edit keys, the tab ends the title and 1214 fills two fields, priority 12 and
  // colour 14. H matches holdCall on channel 1 because that is the monitored channel.
  const std::vector<Case> cases = {
      {"hold a group", text("m0045"), {{{"action", "holdGroup"}, {"id", "69"}}}},
      {"hold a patch", text("M0801"), {{{"action", "holdPatch"}, {"id", "2049"}}}},
      {"hold the call of a row", text("H"), {{{"action", "holdCall"}, {"channel", "1"}}}},
      {"next call", {0, scanCode::down}, {{{"action", "next"}}}},
      {"previous call", {0, scanCode::up}, {{{"action", "previous"}}}},
      {"next from a hold", {'m', '0', '0', '4', '6', 0, scanCode::down},
       {{{"action", "holdGroup"}, {"id", "70"}}, {{"action", "next"}}}},
      {"resume searching", text("m0045h"), {{{"action", "holdGroup"}, {"id", "69"}}, {{"action", "search"}}}},
      {"threshold", text("T30"), {{{"action", "threshold"}, {"value", "30"}}}},
      {"edit", text("G0045<b>Hot</b> Dispatch\t1214"),
       {{{"action", "edit"}, {"kind", "group"}, {"id", "69"}, {"title", "<b>Hot</b> Dispatch"},
         {"priority", "12"}, {"colour", "14"}}}},
      {"save", text("S"), {{{"action", "save"}}}},
  };
  for (const Case& c : cases) {
    startSite();
    press(c.keys);
    const std::vector<std::string> byKeys = outcome();
    // The second copy starts from the same state as the first. The key results were taken before
    // this, since restarting discards the system they came from.
    startSite();
    for (const FormFields& command : c.commands) EXPECT_EQ(ask(command).status, 200) << c.what;
    EXPECT_EQ(outcome(), byKeys) << c.what;
  }
}

TEST_F(WebControlsTest, AControlLeavesThePromptTheOperatorHasOpen) {
  type("G00");
  const std::string prompt = menuLine();
  EXPECT_EQ(ask({{"action", "holdGroup"}, {"id", "70"}}).status, 200);
  EXPECT_EQ(ask({{"action", "threshold"}, {"value", "40"}}).status, 200);
  EXPECT_EQ(system->follower()->holdMode, HoldMode::group);
  EXPECT_EQ(settings().scanThreshold, 40);
  EXPECT_EQ(menus->menuMode(), MenuMode::editPrompt);
  EXPECT_EQ(menuLine(), prompt);
  EXPECT_EQ(shown(43), "");
  // The two digits typed before the commands still count: 00 and 45 make 0045, which opens the
  // form.
  type("45");
  EXPECT_EQ(menus->menuMode(), MenuMode::idForm) << "the prompt still takes its keys";
}

TEST_F(WebControlsTest, AChangeThatCannotBeMadeIsRefusedAndChangesNothing) {
  struct Case {
    FormFields command;
    int status;
  };
  // An idle channel gives 409, a channel the site lacks 404, and a missing, malformed or
  // out-of-range field 400. The id 65536 is one more than four hexadecimal digits can hold. Commas
  // and quotes are refused in titles, which Grp.txt keeps in quotes between commas.
  const std::vector<Case> cases = {
      {{{"action", "holdCall"}, {"channel", "3"}}, 409},
      {{{"action", "holdCall"}, {"channel", "9"}}, 404},
      {{{"action", "holdCall"}, {"channel", "-1"}}, 400},
      {{{"action", "holdGroup"}, {"id", "65536"}}, 400},
      {{{"action", "holdGroup"}, {"id", "0x45"}}, 400},
      {{{"action", "holdPatch"}}, 400},
      {{{"action", "threshold"}, {"value", "100"}}, 400},
      {{{"action", "threshold"}, {"value", " 7"}}, 400},
      {{{"action", "edit"}, {"kind", "group"}, {"id", "69"}, {"title", "Fire, Rescue"}, {"priority", "1"}, {"colour", "2"}}, 400},
      {{{"action", "edit"}, {"kind", "group"}, {"id", "69"}, {"title", "\"Fire\""}, {"priority", "1"}, {"colour", "2"}}, 400},
      {{{"action", "edit"}, {"kind", "group"}, {"id", "69"}, {"title", "Tab\there"}, {"priority", "1"}, {"colour", "2"}}, 400},
      {{{"action", "edit"}, {"kind", "group"}, {"id", "69"}, {"title", std::string(26, 'x')}, {"priority", "1"}, {"colour", "2"}}, 400},
      {{{"action", "edit"}, {"kind", "group"}, {"id", "69"}, {"title", "Fire"}, {"priority", "100"}, {"colour", "2"}}, 400},
      {{{"action", "edit"}, {"kind", "talkgroup"}, {"id", "69"}, {"title", "Fire"}, {"priority", "1"}, {"colour", "2"}}, 400},
      {{{"action", "edit"}, {"kind", "group"}, {"id", "69"}, {"title", "Fire"}, {"priority", "1"}}, 400},
      {{{"action", "quit"}}, 400},
      {{}, 400},
  };
  const std::vector<std::string> before = outcome();
  for (const Case& c : cases) {
    WebCommandAnswer answer = ask(c.command);
    // The last field's value identifies the case; the empty form has none, and back must not be
    // called on it.
    EXPECT_EQ(answer.status, c.status) << (c.command.empty() ? "" : c.command.back().second);
    EXPECT_FALSE(answer.text.empty());
  }
  EXPECT_EQ(outcome(), before);

  // Comes after the last snapshot, because outcome cannot be taken without a system.
  system.reset();
  EXPECT_EQ(ask({{"action", "search"}}).status, 409) << "no site yet";
}

}  // namespace
}  // namespace zembrix
