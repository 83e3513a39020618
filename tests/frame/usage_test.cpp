#include "frame/usage.h"

#include <gtest/gtest.h>

#include "doubles/fake_console.h"

namespace zembrix {
namespace {

TEST(UsageTest, ThreePagesWithTwoWaitsThenCodeOne) {
  testing::FakeConsole console("x\nyy\r");
  int code = -1;
  try {
    showUsage("/usr/local/bin/zembrix");
  } catch (const testing::ProgramExit& exit) {
    code = exit.code;
  }
  EXPECT_EQ(code, 1);
  EXPECT_EQ(console.charsRead(), 5u) << "each --more-- waits for its own Enter";
  const std::string& out = console.output();
  EXPECT_EQ(out.rfind("\n/usr/local/bin/zembrix has no arguments.  Parameters are passed via environment\n"
                      "\tvariables. (Best to put them in file named by TRACKENV variable)\nSet TRACKSCAN to:\n"
                      "\tPCR1000\t\t38400 bps\n",
                      0),
            0u);
  const std::string firstWait = "\tNONE\n\n--more-- hit return when ready...Set TRACKSCANPORT to:\n";
  const std::string secondWait = "\tCTS, DSR, or DCD\n\n--more-- hit return when ready...Set TRACKCOLORS=0,2,7,14,14,4\n";
  EXPECT_NE(out.find(firstWait), std::string::npos);
  EXPECT_NE(out.find(secondWait), std::string::npos);
  const std::string comLines = "\tCOM1\t(port 3f8, IRQ 4)\n\tCOM2\t(port 2f8, IRQ 3)\n\tCOM3\t(port 3e8, IRQ 4)\n"
                               "\tCOM4\t(port 2e8, IRQ 3)\n\n";
  EXPECT_NE(out.find("Set TRACKSCANPORT to:\n" + comLines + "Set TRACKSCANBAUD to:\n"), std::string::npos);
  EXPECT_NE(out.find("Set TRACKSLICERPORT to:\n" + comLines + "Set TRACKSLICERMODE to:\n"), std::string::npos);
  const std::string ending = "\nset TYPE2LURK=1 to if type 2 radios lurk within non-hybrid type 1 banks\n";
  EXPECT_EQ(out.substr(out.size() - ending.size()), ending);
}

}  // namespace
}  // namespace zembrix
