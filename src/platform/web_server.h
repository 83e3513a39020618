// The web view's HTTP server: the page, "/state" (the picture's JSON) and
// "/events" (server-sent events, one per update). A browser that does not
// keep up loses updates from its own bounded queue, so publishing never waits
// for the network.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zembrix {

struct WebAddress {
  std::string host = "127.0.0.1";
  int port = 0;  // 0: any free port
};

// "[addr:]port": an IPv4 address (loopback when left out) and a port 1..65535.
std::optional<WebAddress> parseWebAddress(std::string_view text);

class WebServer {
 public:
  static constexpr std::size_t queuedUpdatesPerBrowser = 64;

  struct Shared;  // the server and what its threads share with publish()
  explicit WebServer(std::unique_ptr<Shared> shared);
  ~WebServer();
  // Keeps the snapshot for "/state" and new browsers, and queues it for each connected one.
  void publish(std::string snapshot);
  // From now on snapshots come from `snapshot`, called on a thread of the
  // server's own after changed(): changes close together go out as one update,
  // so their cost does not grow with the event rate.
  void takeSnapshotsFrom(std::function<std::string()> snapshot);
  // Cheap enough for every event: marks the picture changed.
  void changed();
  // Updates the connected browsers lost because their queue was full.
  std::uint64_t dropped() const;
  int port() const;

 private:
  std::unique_ptr<Shared> shared_;
};

struct WebServerOpened {
  std::unique_ptr<WebServer> server;
  std::string error;  // why not, when there is no server
};

// Bound and serving on its own threads when it returns a server.
WebServerOpened openWebServer(const WebAddress& address);

// The setting's value, parsed and opened; errors name the setting.
WebServerOpened openWebServer(std::string_view setting, const std::string& settingName);

}  // namespace zembrix
