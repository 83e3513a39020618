#include "platform/pc/fatal.h"

#include <string>
#include <utility>

#include "platform/common/screen_map.h"
#include "platform/pc/console.h"
#include "platform/pc/text_screen.h"

namespace zembrix {
namespace {
std::string screenFatalText;
std::string toolName;  // empty: the tracker's own way
}

void reportFatalsAsTool(std::string_view name) { toolName = name; }

void fatal(std::string_view message, std::string_view detail) {
  if (!toolName.empty()) {
    std::string line = toolName + ": " + std::string(message) + "!";
    if (!detail.empty()) line += " (" + std::string(detail) + ")";
    console().writeError(line + "\n");
    exitProgram(1);
  }
  std::string text = "\r\n" + std::string(message) + "!\r\nhit return...\r\n";
  TextScreen& display = screen();
  if (display.active()) {
    screenFatalText = std::string(message) + "!";
    if (!detail.empty()) screenFatalText += " (" + std::string(detail) + ")";
    display.setTextPosition(layout::fatalRow, 1);
    display.writeText(text);
    display.present();
  } else {
    console().write(text);
  }
  waitForEnter();
  exitProgram(1);
}

std::string takeFatalScreenText() { return std::exchange(screenFatalText, {}); }

void waitForEnter() {
  for (;;) {
    int c = console().readChar();
    if (c == '\r' || c == '\n' || c < 0) return;
  }
}

}  // namespace zembrix
