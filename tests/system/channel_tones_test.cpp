#include "system/channel_tones.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "doubles/fake_machine.h"

namespace zembrix {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::FakeMachine;
using testing::writeOf;

TEST(AlertTone, StartAndStopTouchOnlyTheSpeakerGateBits) {
  FakeMachine pc;
  pc.bus.preset(0x61, 0x40);
  startAlertTone(1500);
  pc.bus.preset(0x61, 0x47);
  stopAlertTone();
  EXPECT_THAT(pc.bus.writes(), ElementsAre(writeOf(0x43, 0xB6), writeOf(0x42, 0x1B), writeOf(0x42, 0x03),
                                           writeOf(0x61, 0x43), writeOf(0x61, 0x44)));
}

TEST(AlertTone, NothingIsSentWithoutAPitch) {
  FakeMachine pc;
  startAlertTone(0);
  EXPECT_THAT(pc.bus.writes(), IsEmpty());
}

}  // namespace
}  // namespace zembrix
