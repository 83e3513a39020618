#include "platform/web_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <httplib.h>
#include <list>
#include <mutex>
#include <thread>

#include "platform/web_page_files.h"

namespace zembrix {
namespace {

using Snapshot = std::shared_ptr<const std::string>;

// A quiet stream still gets a comment now and then, so a browser gone away is noticed.
constexpr auto keepAliveInterval = std::chrono::seconds(15);
// Updates at most this often, whatever the event rate; a person cannot read faster.
constexpr auto updateInterval = std::chrono::milliseconds(100);
// How long a browser that stopped reading may hold its connection's thread.
constexpr int writeTimeoutSeconds = 2;

// One connected browser's updates not yet written to it.
struct Browser {
  std::deque<Snapshot> queue;
};

// The errno of binding this address, 0 when it can be bound; the server binds it right after.
int bindError(const WebAddress& address) {
  int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return errno;
  int on = 1;
  ::setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(static_cast<std::uint16_t>(address.port));
  ::inet_pton(AF_INET, address.host.c_str(), &where.sin_addr);
  int error = ::bind(probe, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0 ? 0 : errno;
  ::close(probe);
  return error;
}

std::string bindErrorText(const WebAddress& address, int error) {
  if (error == EADDRINUSE) return "port " + std::to_string(address.port) + " is in use";
  if (error == EADDRNOTAVAIL) return address.host + " is not an address of this machine";
  return std::string("cannot listen: ") + std::strerror(error);
}

}  // namespace

struct WebServer::Shared {
  httplib::Server http;
  std::thread thread;
  int port = 0;
  std::atomic<std::uint64_t> dropped{0};
  std::atomic<bool> listenEnded{false};

  std::mutex mutex;
  std::condition_variable updated;
  Snapshot snapshot = std::make_shared<const std::string>("{}");
  std::list<std::shared_ptr<Browser>> browsers;
  bool stopping = false;
  std::function<std::string()> source;
  bool changePending = false;
  std::condition_variable changes;
  std::thread publisher;

  void route();
  void serveEvents(httplib::Response& response);
  bool sendNext(Browser& browser, httplib::DataSink& sink);
  void leave(const std::shared_ptr<Browser>& browser);
  void publish(std::string text);
  void publishChanges();
};

void WebServer::Shared::publish(std::string text) {
  auto shared = std::make_shared<const std::string>(std::move(text));
  {
    std::lock_guard lock(mutex);
    snapshot = shared;
    for (const auto& browser : browsers) {
      if (browser->queue.size() < queuedUpdatesPerBrowser) {
        browser->queue.push_back(shared);
      } else {
        dropped.fetch_add(1, std::memory_order_relaxed);
      }
    }
  }
  updated.notify_all();
}

void WebServer::Shared::publishChanges() {
  auto last = std::chrono::steady_clock::now() - updateInterval;
  std::unique_lock lock(mutex);
  for (;;) {
    // With no browser connected nothing is made until one connects or "/state" is asked for.
    changes.wait(lock, [&] { return stopping || (changePending && !browsers.empty()); });
    changes.wait_until(lock, last + updateInterval, [&] { return stopping; });
    if (stopping) return;
    changePending = false;
    lock.unlock();
    publish(source());
    last = std::chrono::steady_clock::now();
    lock.lock();
  }
}

void WebServer::Shared::route() {
  // Read-only: the page can change nothing, whatever it asks.
  http.set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
    if (request.method == "GET" || request.method == "HEAD") return httplib::Server::HandlerResponse::Unhandled;
    response.status = 405;
    response.set_header("Allow", "GET, HEAD");
    response.set_content("only GET is served\n", "text/plain");
    return httplib::Server::HandlerResponse::Handled;
  });
  for (const WebPageFile& file : webPageFiles()) {
    auto serve = [&file](const httplib::Request&, httplib::Response& response) {
      response.set_content(file.body.data(), file.body.size(), file.contentType);
    };
    http.Get(file.path, serve);
    if (std::string_view(file.path) == "/index.html") http.Get("/", serve);
  }
  http.Get("/state", [this](const httplib::Request&, httplib::Response& response) {
    Snapshot now;
    bool stale = false;
    {
      std::lock_guard lock(mutex);
      now = snapshot;
      stale = changePending && browsers.empty() && source;
      if (stale) changePending = false;
    }
    if (stale) {
      publish(source());
      std::lock_guard lock(mutex);
      now = snapshot;
    }
    response.set_header("Cache-Control", "no-store");
    response.set_content(*now, "application/json");
  });
  http.Get("/events", [this](const httplib::Request&, httplib::Response& response) { serveEvents(response); });
}

void WebServer::Shared::serveEvents(httplib::Response& response) {
  auto browser = std::make_shared<Browser>();
  {
    std::lock_guard lock(mutex);
    browser->queue.push_back(snapshot);
    browsers.push_back(browser);
  }
  changes.notify_one();
  response.set_header("Cache-Control", "no-store");
  response.set_chunked_content_provider(
      "text/event-stream", [this, browser](std::size_t, httplib::DataSink& sink) { return sendNext(*browser, sink); },
      [this, browser](bool) { leave(browser); });
}

bool WebServer::Shared::sendNext(Browser& browser, httplib::DataSink& sink) {
  Snapshot next;
  {
    std::unique_lock lock(mutex);
    updated.wait_for(lock, keepAliveInterval, [&] { return stopping || !browser.queue.empty(); });
    if (stopping) return false;
    if (!browser.queue.empty()) {
      next = browser.queue.front();
      browser.queue.pop_front();
    }
  }
  // Written outside the lock: a slow browser holds only its own thread.
  std::string message = next ? "data: " + *next + "\n\n" : std::string(": still here\n\n");
  return sink.write(message.data(), message.size());
}

void WebServer::Shared::leave(const std::shared_ptr<Browser>& browser) {
  std::lock_guard lock(mutex);
  browsers.remove(browser);
}

WebServer::WebServer(std::unique_ptr<Shared> shared) : shared_(std::move(shared)) {}

WebServer::~WebServer() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->updated.notify_all();
  shared_->changes.notify_all();
  shared_->http.stop();
  if (shared_->thread.joinable()) shared_->thread.join();
  if (shared_->publisher.joinable()) shared_->publisher.join();
}

void WebServer::publish(std::string snapshot) { shared_->publish(std::move(snapshot)); }

void WebServer::takeSnapshotsFrom(std::function<std::string()> snapshot) {
  {
    // Set once, while "/state" may already be asked for.
    std::lock_guard lock(shared_->mutex);
    shared_->source = std::move(snapshot);
  }
  shared_->publisher = std::thread([shared = shared_.get()] { shared->publishChanges(); });
}

void WebServer::changed() {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->changePending) return;
    shared_->changePending = true;
  }
  shared_->changes.notify_one();
}

std::uint64_t WebServer::dropped() const { return shared_->dropped.load(std::memory_order_relaxed); }

int WebServer::port() const { return shared_->port; }

std::optional<WebAddress> parseWebAddress(std::string_view text) {
  WebAddress address;
  std::size_t colon = text.rfind(':');
  if (colon != std::string_view::npos) {
    address.host = std::string(text.substr(0, colon));
    text.remove_prefix(colon + 1);
  }
  in_addr ignored{};
  if (::inet_pton(AF_INET, address.host.c_str(), &ignored) != 1) return std::nullopt;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), address.port);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (address.port < 1 || address.port > 65535) return std::nullopt;
  return address;
}

WebServerOpened openWebServer(const WebAddress& address) {
  if (address.port != 0) {
    if (int error = bindError(address)) return {nullptr, bindErrorText(address, error)};
  }
  auto shared = std::make_unique<WebServer::Shared>();
  shared->http.set_write_timeout(writeTimeoutSeconds, 0);
  // Not the library's SO_REUSEPORT: with it a second tracker would share the
  // port, and a tracker started again soon after a browser was connected
  // would find the old connections in the way of its own port.
  shared->http.set_socket_options([](int socket) {
    int on = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  });
  shared->route();
  shared->port = address.port;
  if (address.port == 0) {
    shared->port = shared->http.bind_to_any_port(address.host);
    if (shared->port < 0) return {nullptr, "cannot listen on " + address.host};
  } else if (!shared->http.bind_to_port(address.host, address.port)) {
    return {nullptr, "cannot listen on " + address.host + ":" + std::to_string(address.port)};
  }
  WebServer::Shared* running = shared.get();
  shared->thread = std::thread([running] {
    running->http.listen_after_bind();
    running->listenEnded = true;
  });
  // A stop before the server runs would be lost, and its thread never end.
  while (!running->http.is_running() && !running->listenEnded) std::this_thread::yield();
  return {std::make_unique<WebServer>(std::move(shared)), {}};
}

WebServerOpened openWebServer(std::string_view setting, const std::string& settingName) {
  std::string named = settingName + "=" + std::string(setting) + ": ";
  std::optional<WebAddress> address = parseWebAddress(setting);
  if (!address) return {nullptr, named + "should be [address:]port, an IPv4 address and a port from 1 to 65535"};
  WebServerOpened opened = openWebServer(*address);
  if (!opened.server) opened.error = named + opened.error;
  return opened;
}

}  // namespace zembrix
