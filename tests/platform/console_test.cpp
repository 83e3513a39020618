#include "platform/console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace zembrix {
namespace {

void sayHookRan() { std::fputs("the rest of the way down\n", stderr); }
void failWhileEnding() { exitProgram(1); }

// A fatal error in an exit handler (a save that fails on the way out) must not
// leave the rest of the teardown undone, and its failure must be the exit code.
TEST(ProcessConsoleDeathTest, AnEndAskedForWhileEndingRunsTheHookAndEndsWithTheNewCode) {
  EXPECT_EXIT(
      {
        onExitDuringExit(&sayHookRan);
        std::atexit(&failWhileEnding);
        exitProgram(0);
      },
      ::testing::ExitedWithCode(1), "the rest of the way down");
}

TEST(ProcessConsoleDeathTest, AnOrdinaryEndRunsNoHook) {
  EXPECT_EXIT(
      {
        onExitDuringExit(&sayHookRan);
        exitProgram(3);
      },
      ::testing::ExitedWithCode(3), "^$");
}

}  // namespace
}  // namespace zembrix
