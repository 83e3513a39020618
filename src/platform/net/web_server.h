// The web view's HTTP server: the page, "/state" (the picture's JSON) and
// "/events" (server-sent events, one per update). One thread serves every
// connection from a poll loop, within fixed bounds on connections, request
// sizes and time, so no browser or peer can hold the server, the descriptors
// the tracker saves its files with, or its memory. A browser that does not
// keep up loses updates from its own bounded queue and is then sent the whole
// picture, so publishing never waits for the network.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/clock.h"
#include "platform/net/http_request.h"

namespace zembrix {

struct WebAddress {
  std::string host = "127.0.0.1";
  int port = 0;  // 0: any free port
};

// "[addr:]port": an IPv4 address (loopback when left out) and a port 1..65535.
std::optional<WebAddress> parseWebAddress(std::string_view text);
// Whether the address can be reached from other machines.
bool reachableFromTheNetwork(const WebAddress& address);
// "tracker.lan, radio": names the page may be asked for by, besides the server's own.
std::vector<std::string> parseWebHostNames(std::string_view text);

// A change the page asked for, waiting for the main loop to carry it out.
struct WebCommand {
  std::uint64_t id = 0;
  FormFields fields;

  // The value of the first field of that name; empty when none.
  std::string_view field(std::string_view name) const;
};

struct WebCommandAnswer {
  int status = 200;
  std::string text;  // what is shown to the operator
};

// What a page added to the server answers to a GET of its path.
struct WebPage {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
};
// Called on the server's thread, outside its lock, with the query's fields
// (decoded); a slow one holds up only the server, never a caller of publish.
using WebPageMaker = std::function<WebPage(const FormFields& query)>;

struct WebServerOptions {
  // Host names answered besides the address a request came to, "localhost"
  // and this machine's name: anything else may be a page of another site
  // whose name was pointed at this machine.
  std::vector<std::string> hostNames;
  // Never more than half the descriptor limit, so files can still be opened.
  std::size_t maxConnections = 512;
  std::size_t maxStreams = 256;  // "/events" connections, at most half the connections
  // A connection must send a whole request within this of connecting or of its last answer.
  std::int64_t requestTimeoutNs = 10'000'000'000;
  // An answer or a stream the peer takes nothing of for this long is given up.
  std::int64_t writeTimeoutNs = 30'000'000'000;
  HttpLimits http;
  // The login the controls need, sent as "Authorization: Bearer <token>";
  // none: the controls are off.
  std::string token;
  // Without it the token is taken only on a loopback address, so it never
  // crosses a network in plain HTTP; TLS comes from a reverse proxy there.
  bool tokenOverPlainHttp = false;
  std::size_t maxBodyBytes = 2048;
  std::size_t maxQueuedCommands = 16;
  // Called on the server's thread when a command was queued.
  std::function<void()> commandWaiting;
  // Read-only pages besides the picture, by path ("/metrics"); the same Host
  // and Origin checks apply, and no login, as for the picture.
  std::vector<std::pair<std::string, WebPageMaker>> pages;
  Clock* clock = nullptr;  // the steady clock when none
  bool ownThread = true;   // false: the caller calls service()
  // The recordings under "/recordings/<path in the folder>"; empty: none are served.
  std::string recordingsFolder;
  // "/recordings.json?day=YYYY-MM-DD": that day's recordings as one JSON object,
  // called on the server's thread with a day already checked for its form.
  std::function<std::string(std::string_view day)> recordingList;
  // The most of a recording one answer carries; a player asks for the rest by ranges.
  std::size_t maxRecordingAnswerBytes = 1024 * 1024;
};

class WebServer {
 public:
  static constexpr std::size_t queuedUpdatesPerBrowser = 64;

  struct Shared;  // the server's state, shared by its thread and the callers
  explicit WebServer(std::unique_ptr<Shared> shared);
  ~WebServer();
  // Keeps the snapshot for "/state" and new browsers, and queues it for each connected one.
  void publish(std::string snapshot);
  // From now on the whole picture comes from `snapshot`, called on the
  // server's thread; after changed(), changes close together go out as one
  // update, so their cost does not grow with the event rate. With `changes`,
  // an update is what it returns (what changed since it was last called), and
  // the whole picture goes only to a browser that connects or fell behind.
  void takeSnapshotsFrom(std::function<std::string()> snapshot, std::function<std::string()> changes = {});
  // Cheap enough for every event: marks the picture changed.
  void changed();
  // Updates the connected browsers lost because their queue was full.
  std::uint64_t dropped() const;
  // Another read-only page, as WebServerOptions::pages.
  void addPage(std::string path, WebPageMaker maker);
  // The oldest command not yet taken, for the main loop; its answer goes back
  // to the page through answerCommand.
  std::optional<WebCommand> takeCommand();
  void answerCommand(std::uint64_t id, WebCommandAnswer answer);
  int port() const;
  std::size_t maxConnections() const;
  std::size_t openConnections() const;
  // One step of the server's work: waits up to waitMs (-1: until something is
  // due) for its sockets, then accepts, reads, answers and times out as due.
  void service(int waitMs);

 private:
  std::unique_ptr<Shared> shared_;
};

struct WebServerOpened {
  std::unique_ptr<WebServer> server;
  std::string error;  // why not, when there is no server
};

// Bound, and serving on its own thread unless options.ownThread is false, when it returns a server.
WebServerOpened openWebServer(const WebAddress& address, WebServerOptions options = {});

// The setting's value, parsed and opened; errors name the setting.
WebServerOpened openWebServer(std::string_view setting, const std::string& settingName, WebServerOptions options = {});

}  // namespace zembrix
