#include "platform/fatal.h"

#include <string>

#include "platform/console.h"
#include "platform/text_screen.h"

namespace zembrix {

void fatal(std::string_view message) {
  std::string text = "\r\n" + std::string(message) + "!\r\nhit return...\r\n";
  TextScreen& display = screen();
  if (display.active()) {
    display.setTextPosition(10, 1);
    display.writeText(text);
    display.present();
  } else {
    console().write(text);
  }
  waitForEnter();
  exitProgram(1);
}

void waitForEnter() {
  for (;;) {
    int c = console().readChar();
    if (c == '\r' || c == '\n' || c < 0) return;
  }
}

}  // namespace zembrix
