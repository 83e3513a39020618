// Program-wide state the ID database reads, put back to its defaults around
// each test: the display option table, the settings, the clock that stamps new
// records (held at a fixed time), the time zone (UTC, so dates are known) and
// the guard that stops saving after a failed save.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "ids/designation.h"
#include "platform/common/safe_file.h"
#include "platform/common/settings.h"
#include "system/disposition_table.h"

namespace zembrix::testing {

class IdsStateTest : public ::testing::Test {
 protected:
  static constexpr std::uint32_t recordNow = 1700000000;  // 2023-11-14 22:13:20 UTC

  void SetUp() override {
    if (const char* zone = std::getenv("TZ")) savedZone_ = zone;
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    dispositionTable().resetDefaults();
    settings().reset();
    saveGuard() = {};
    setRecordClock([] { return recordNow; });
  }

  void TearDown() override {
    setRecordClock(nullptr);
    saveGuard() = {};
    settings().reset();
    dispositionTable().resetDefaults();
    if (savedZone_) {
      ::setenv("TZ", savedZone_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

  static void useDec() { dispositionTable().setDisposition('f', 'u'); }
  static void useHex() { dispositionTable().setDisposition('f', 'v'); }

 private:
  std::optional<std::string> savedZone_;
};

}  // namespace zembrix::testing
