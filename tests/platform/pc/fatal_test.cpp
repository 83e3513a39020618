#include "platform/pc/fatal.h"

#include <gtest/gtest.h>

#include <string>

#include "doubles/fake_console.h"
#include "platform/pc/text_screen.h"

namespace zembrix {
namespace {

// The tracker shows its fatal at row 10 (on the console before its screen
// exists) and waits for Enter; a tool says it on standard error, names
// itself, and ends at once.
TEST(FatalTest, TheTrackerWaitsForEnterAndAToolEndsAtOnceOnStandardError) {
  struct Case {
    const char* tool;
    int rows;  // above 25 the text screen is up
    const char* detail;
    const char* output;
    const char* errors;
    std::size_t charsRead;
  };
  const Case cases[] = {
      {"", 25, "", "\r\nPLAN= values are 8, 9, 0, and S!\r\nhit return...\r\n", "", 2},
      {"zembrix-decode", 25, "", "", "zembrix-decode: PLAN= values are 8, 9, 0, and S!\n", 0},
      {"zembrix-decode", 43, "0005Sys.txt", "", "zembrix-decode: PLAN= values are 8, 9, 0, and S! (0005Sys.txt)\n", 0},
  };
  for (const Case& c : cases) {
    screen().setVideoMode(c.rows);
    testing::FakeConsole console("x\n");
    reportFatalsAsTool(c.tool);
    int code = -1;
    try {
      fatal("PLAN= values are 8, 9, 0, and S", c.detail);
    } catch (const testing::ProgramExit& exit) {
      code = exit.code;
    }
    reportFatalsAsTool("");
    screen().setVideoMode(25);
    EXPECT_EQ(takeFatalScreenText(), "") << c.tool << ": nothing left for the tracker's exit to repeat";
    EXPECT_EQ(code, 1) << c.tool;
    EXPECT_EQ(console.output(), c.output) << c.tool;
    EXPECT_EQ(console.errors(), c.errors) << c.tool;
    EXPECT_EQ(console.charsRead(), c.charsRead) << c.tool << ": what was read waiting for Enter";
  }
}

}  // namespace
}  // namespace zembrix
