// Tests of the followed system: a fresh folder for its files, an AR8000 on a
// ready COM1 of a fake PC, the two clocks as plain numbers the test sets, and
// no notices left over from earlier tests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "doubles/fake_machine.h"
#include "doubles/ids_test_files.h"
#include "doubles/scanner_wire_log.h"
#include "doubles/ui_screen_test.h"
#include "platform/common/notices.h"
#include "scanner/receiver_models.h"
#include "system/trunk_sys.h"

namespace zembrix::testing {

class TrunkSysTest : public ScreenTest {
 protected:
  static constexpr std::uint16_t siteId = 0x1234;

  void SetUp() override {
    ScreenTest::SetUp();
    takeNotices();
    line.forget();
  }
  void TearDown() override {
    system.reset();
    takeNotices();
    ScreenTest::TearDown();
  }

  SystemClocks clocks() {
    return {[this] { return clockNow; }, [this] { return messages; }};
  }
  // extended: an extended-addressing site's, with 20-bit radio IDs.
  TrunkSys& start(std::uint16_t id = siteId, const char* decoderLabel = "E", bool extended = false) {
    system = std::make_unique<TrunkSys>(id, &receiver, decoderLabel, clocks(), lastAffiliation, dir.folder(),
                                        std::function<void()>{}, extended);
    return *system;
  }
  // The system's own file, "1234Sys.txt" and so on.
  std::string file(const char* suffix) const { return "1234" + std::string(suffix); }

  FakeMachine pc;
  ReadyReceiverPort line{pc};
  TableScanner receiver{*receiverModel("AR8000"), &line.port, 9600};
  IdsTempDir dir;
  std::uint32_t clockNow = IdsStateTest::recordNow;
  std::uint32_t messages = 0;
  AffiliationMemory lastAffiliation;
  std::unique_ptr<TrunkSys> system;
};

}  // namespace zembrix::testing
