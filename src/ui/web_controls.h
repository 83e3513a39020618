// The web page's controls: each change it asks for is carried out here, on
// the main loop, through the operations the keys use, and answered with what
// happened or why not.
#pragma once

#include <functional>

#include "platform/net/web_server.h"

namespace zembrix {

class KeyboardMenus;
class TrunkSys;

class WebControls {
 public:
  WebControls(KeyboardMenus& menus, std::function<TrunkSys*()> currentSystem);

  WebCommandAnswer carryOut(const WebCommand& command);
  // Every command waiting at the server, one after the other; whether there was one.
  bool serve(WebServer& server);

 private:
  WebCommandAnswer holdCall(TrunkSys& system, const WebCommand& command);
  WebCommandAnswer holdId(const WebCommand& command, bool patch);
  WebCommandAnswer setThreshold(const WebCommand& command);
  WebCommandAnswer storeRecord(const WebCommand& command);

  KeyboardMenus& menus_;
  std::function<TrunkSys*()> currentSystem_;
};

}  // namespace zembrix
