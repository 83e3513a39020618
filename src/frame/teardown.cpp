#include "frame/program.h"
#include "platform/common/screen_map.h"
#include "platform/common/settings.h"
#include "platform/pc/console.h"
#include "platform/pc/fatal.h"
#include "platform/pc/text_screen.h"
#include "serial/com_port.h"

namespace zembrix {

Scanner* scannerObject = nullptr;

void ProgramTeardown::run() {
  if (!done_) {
    done_ = true;
    // The receiver hears its release while its port is still open.
    if (scannerObject) scannerObject->release();
    delete scannerObject;
    scannerObject = nullptr;
    if (slicerPort) {
      if (receiverPort && receiverPort != slicerPort) delete receiverPort;
      delete slicerPort;
    } else {
      delete receiverPort;
    }
    receiverPort = slicerPort = nullptr;
  }
  TextScreen& display = screen();
  display.setCursorShape(TextScreen::normalCursor);
  display.setWrap(true);
  display.setVideoMode(layout::exitScreenRows);
  display.setBackground(static_cast<std::uint8_t>(settings().savedBackground));
  // What a fatal error showed went with the screen; the terminal's history keeps it.
  if (std::string shown = takeFatalScreenText(); !shown.empty()) console().writeError("zembrix: " + shown + "\n");
}


}  // namespace zembrix
