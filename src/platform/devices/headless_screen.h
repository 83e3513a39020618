// The screen and the keyboard of a tracker run without a terminal (as a
// service): nothing is drawn and no key arrives, but what the operator would
// have read on the bottom row, the site on row 2 and the decoder's state on
// row 1 go out as time-stamped lines, each when it changes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/pc/keyboard.h"
#include "platform/pc/text_screen.h"

namespace zembrix {

// "2024-05-01 14:03:07 " in local time, for a time in milliseconds since 1970.
std::string lineTimeStamp(std::int64_t unixMs);

class HeadlessScreen : public ScreenBackend, public Keyboard {
 public:
  // unixMs: the time the lines are stamped with; lines go to outputFd.
  HeadlessScreen(std::function<std::int64_t()> unixMs, int outputFd);

  // Every mode is there: nobody looks at it.
  int setRows(int requested) override { return requested; }
  void render(const TextScreen& screen) override;

  bool keyWaiting() override { return false; }
  // Nobody types: a prompt that asks all the same is answered with Esc.
  int readKey() override { return 27; }

  // One time-stamped line.
  void writeLine(const std::string& text);

 private:
  struct WatchedRow {
    int row;
    std::string lastKey;  // the row's text without the cells that change all the time
  };
  void follow(const TextScreen& screen, WatchedRow& watched);

  std::function<std::int64_t()> unixMs_;
  int outputFd_;
  std::array<WatchedRow, 3> watched_;
};

}  // namespace zembrix
