#include "system/channel_row.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "doubles/channel_parties.h"
#include "doubles/channel_test_host.h"
#include "doubles/fake_machine.h"
#include "doubles/ui_screen_test.h"
#include "platform/pc/text_screen.h"
#include "system/frequency_assignment.h"

namespace zembrix {
namespace {

using testing::makeId;
using testing::pad;

using ::testing::IsEmpty;
using testing::ChannelTestHost;
using testing::FakeMachine;
using testing::ScreenTest;

// The renderer is handed its screen: the program's screen must stay blank, and
// drawing must neither sound the alert tone nor touch the record or its parties.
class ChannelRowRendererTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    own.setVideoMode(TextScreen::maxRows);
    own.clear();
  }

  void expectProgramScreenBlank() const {
    for (int row = 1; row <= TextScreen::maxRows; ++row) {
      EXPECT_EQ(screen().rowText(row), std::string(TextScreen::columns, ' ')) << "row " << row;
    }
  }

  FakeMachine pc;
  ChannelTestHost host{28};
  TextScreen own;
  // Alert bits on both parties and an emergency call: draw() would sound a tone.
  designation fire = makeId('G', 0x0045, "Fire Dispatch", 20, 0x2C);
  designation engine = makeId('I', 0x0123, "Engine 5", 0, 0x2B);
};

enum class Scene { idle, control, groupCall, emergencyHang };

struct RendererCase {
  const char* name;
  Scene scene;
  int index;
  int row;
  std::string text;
};

TEST_F(ChannelRowRendererTest, DrawsOnTheHandedScreenWithoutSideEffects) {
  const std::string call =
      std::string("  v851.0125 20 ") + pad("Fire Dispatch", 25) + " #0045 " + "G " + " 0123 " + pad("Engine 5", 25);
  const std::string emergency =
      std::string("  v851.0125 00 ") + pad("Fire Dispatch", 25) + " #0045 " + "E " + " 0123 " + pad("Engine 5", 25);
  const RendererCase cases[] = {
      {"idle", Scene::idle, 0, 6, std::string("   851.0125") + std::string(69, ' ')},
      {"control", Scene::control, 3, 9, std::string(" d 851.0125") + std::string(69, ' ')},
      {"group call", Scene::groupCall, 12, 18, call},
      {"emergency in hang time, last row", Scene::emergencyHang, 27, 33, emergency},
  };
  for (const RendererCase& c : cases) {
    SCOPED_TRACE(c.name);
    own.clear();
    frequencyAssignment& channel = host.channels[static_cast<std::size_t>(c.index)];
    if (c.scene == Scene::control) channel.markControlChannel();
    if (c.scene == Scene::emergencyHang) channel.callFlags = 0x02;
    if (c.scene == Scene::groupCall || c.scene == Scene::emergencyHang) channel.setMaxType('G', &fire, &engine);
    if (c.scene == Scene::emergencyHang) channel.state = ChannelState::hang;
    fire.usage = engine.usage = 0;
    channel.needsRedraw = true;

    drawChannelRow(channel, own);

    EXPECT_EQ(own.rowText(c.row), c.text);
    EXPECT_EQ(own.rowText(c.row - 1), std::string(TextScreen::columns, ' '));
    EXPECT_EQ(own.rowText(c.row + 1), std::string(TextScreen::columns, ' '));
    expectProgramScreenBlank();
    EXPECT_THAT(pc.bus.writes(), IsEmpty());
    EXPECT_EQ(host.toneStartCount, 0u);
    EXPECT_EQ(fire.usage, 0);
    EXPECT_EQ(engine.usage, 0);
    EXPECT_TRUE(channel.needsRedraw);
  }
}

TEST_F(ChannelRowRendererTest, ReceiverMarkerGoesOnTheHandedScreenAndComesOff) {
  const frequencyAssignment& channel = host.channels[4];
  drawReceiverMarker(channel, '*', own);
  EXPECT_EQ(own.cell(10, 12), (ScreenCell{'*', 2}));
  EXPECT_EQ(own.rowText(10), std::string(11, ' ') + "*" + std::string(68, ' '));
  drawReceiverMarker(channel, ' ', own);
  EXPECT_EQ(own.rowText(10), std::string(TextScreen::columns, ' '));
  expectProgramScreenBlank();
}

}  // namespace
}  // namespace zembrix
