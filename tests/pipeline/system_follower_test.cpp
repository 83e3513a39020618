#include "pipeline/system_follower.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "decode/control_channel_decoder.h"
#include "doubles/fake_keyboard.h"
#include "doubles/ids_test_files.h"
#include "doubles/ui_screen_test.h"
#include "platform/common/notices.h"
#include "platform/common/settings.h"
#include "synth/message_words.h"
#include "ui/keyboard_menus.h"

namespace zembrix {
namespace {

// The menus wired to the follower as the tracker wires them, on the
// placeholder until site 5 is confirmed.
class SiteChangeMenusTest : public testing::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    takeNotices();
  }
  void TearDown() override {
    follower.reset();
    menus.reset();
    takeNotices();
    ScreenTest::TearDown();
  }

  void startFollower() {
    SystemFollower::Links links{[]() -> Scanner* { return nullptr; }, dir.folder(), [] { return recordNow; },
                                [] { return std::int64_t{recordNow} * 1000; },
                                [this] {
                                  if (menus) menus->systemReplaced();
                                },
                                [this] {
                                  if (menus) menus->refreshHelpBar();
                                }};
    follower = std::make_unique<SystemFollower>(MaskMode::none, std::move(links));
    menus = std::make_unique<KeyboardMenus>(MenuLinks{keyboard, [this] { return follower->system(); }, nullptr});
    menus->showHelpBar(true);
    follower->startPlaceholder();
  }
  void type(const std::string& keys) {
    keyboard.keys.insert(keyboard.keys.end(), keys.begin(), keys.end());
    while (keyboard.keyWaiting()) menus->pollKeyboard(keyboard.readKey());
  }
  void confirmSiteFive() {
    for (int sighting = 0; sighting < 3; ++sighting) follower->accept(makeControlMessage(siteWord(5, 1), 0, 0));
  }
  static std::string shown(int row) {
    std::string text = screen().rowText(row);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }

  testing::IdsTempDir dir;
  testing::FakeKeyboard keyboard;
  std::unique_ptr<KeyboardMenus> menus;
  std::unique_ptr<SystemFollower> follower;
};

TEST_F(SiteChangeMenusTest, FirstSiteConfirmedWhileTheFormIsOpen) {
  // A site file's OPTIONS= line redraws the help bar as it is read.
  for (const char* options : {"", "OPTIONS=NVDf\n"}) {
    SCOPED_TRACE(options);
    dir.write("0005Sys.txt", std::string("Site Five\nMAP=00000000\n") + options);
    dir.write("0005Grp.txt", ";VER=3\n0064,10,10,\"Fire Dispatch\",0,0,0\n");
    startFollower();
    type("g0064Pump");
    ASSERT_EQ(menus->menuMode(), MenuMode::idForm);
    confirmSiteFive();
    ASSERT_EQ(follower->system()->systemId, 5);
    EXPECT_EQ(menus->menuMode(), MenuMode::main);
    EXPECT_EQ(shown(42).substr(0, 7), "D=Delay");
    EXPECT_EQ(shown(43), "Site changed to 0005: ID form closed, edit not stored");
    type("\r");
    const designation* group = follower->system()->groups().find(0x0064);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->titleText(), "Fire Dispatch");
    EXPECT_EQ(shown(43), "Site changed to 0005: ID form closed, edit not stored") << "no confirmation";
    follower.reset();
    EXPECT_NE(dir.read("0005Grp.txt").find("\"Fire Dispatch\""), std::string::npos);
  }
}

TEST_F(SiteChangeMenusTest, SiteFileOptionsShowOnTheHelpBarAtOnce) {
  dir.write("0005Sys.txt", "Site Five\nMAP=00000000\nOPTIONS=NvdF\n");
  startFollower();
  ASSERT_EQ(shown(42).substr(0, 7), "D=Delay");
  confirmSiteFive();
  EXPECT_EQ(settings().hangTime, 0);
  EXPECT_EQ(shown(42).substr(0, 38), "d=Delay I,G,P=edit v=Verbose N=seekNew");
}

TEST_F(SiteChangeMenusTest, TheSameSiteAgainClosesNothing) {
  startFollower();
  confirmSiteFive();
  type("g0064");
  confirmSiteFive();
  EXPECT_EQ(menus->menuMode(), MenuMode::idForm);
}

}  // namespace
}  // namespace zembrix
