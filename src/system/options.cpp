#include "system/options.h"

#include "platform/common/screen_map.h"
#include "platform/common/settings.h"
#include "platform/pc/text_screen.h"

namespace zembrix {
namespace {

char letter(char upper, bool on) { return on ? upper : static_cast<char>(upper - 'A' + 'a'); }

}  // namespace

// No spinner or sync mark is left behind.
void switchFrameIndicatorOff() {
  settings().frameIndicator = false;
  TextScreen& display = screen();
  display.setTextPosition(layout::statusRow, layout::spinnerColumn);
  display.setTextColour(static_cast<std::uint8_t>(settings().normalColour));
  display.writeText("  ");
}

std::string optionLetters() {
  const Settings& s = settings();
  return {letter('N', s.seekNew), letter('V', s.verbose), letter('D', s.hangTime != 0),
          letter('F', s.frameIndicator)};
}

void applyOptionLetters(std::string_view text, const std::function<void()>& applied) {
  Settings& s = settings();
  for (char c : text) {
    switch (c) {
      case 'N': s.seekNew = true; break;
      case 'n': s.seekNew = false; break;
      case 'V': s.verbose = true; break;
      case 'v': s.verbose = false; break;
      case 'D': s.hangTime = 2 * s.messagesPerSecond; break;
      case 'd': s.hangTime = 0; break;
      case 'F': s.frameIndicator = true; break;
      case 'f': switchFrameIndicatorOff(); break;
      default: break;
    }
  }
  if (applied) applied();
}

}  // namespace zembrix
