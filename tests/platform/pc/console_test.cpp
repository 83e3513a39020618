#include "platform/pc/console.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace zembrix {
namespace {

int teardowns = 0;

// The second call stands for a fatal error raised while the first one saves.
void teardownThatFailsOnce() {
  std::fprintf(stderr, "teardown %d\n", ++teardowns);
  if (teardowns == 1) exitProgram(1);
}

TEST(ProcessConsoleDeathTest, AFailureWhileEndingStillTakesTheRestOfTheWayDownAndEndsWithItsCode) {
  EXPECT_EXIT(
      {
        runBeforeExit(&teardownThatFailsOnce);
        exitProgram(0);
      },
      ::testing::ExitedWithCode(1), "teardown 1\nteardown 2\n");
}

struct Alive {
  bool alive = true;
  ~Alive() { alive = false; }
};
Alive* madeLate = nullptr;

void reportWhetherAlive() { std::fputs(madeLate->alive ? "alive\n" : "gone\n", stderr); }

// Objects made after the teardown was set up (a function's static, first used
// in the main loop) must still be there while it runs.
TEST(ProcessConsoleDeathTest, TheTeardownRunsWhileLaterObjectsStillLive) {
  EXPECT_EXIT(
      {
        runBeforeExit(&reportWhetherAlive);
        static Alive late;
        madeLate = &late;
        exitProgram(3);
      },
      ::testing::ExitedWithCode(3), "^alive\n$");
}

}  // namespace
}  // namespace zembrix
