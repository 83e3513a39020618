#include "platform/net/web_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <set>
#include <thread>

#include "platform/common/descriptor_limit.h"
#include "platform/net/recording_files.h"
#include "platform/net/web_page_files.h"

namespace zembrix {
namespace {

using Snapshot = std::shared_ptr<const std::string>;

constexpr std::int64_t nsPerMs = 1'000'000;
// A quiet stream still gets a comment now and then, so a browser gone away is noticed.
constexpr std::int64_t keepAliveIntervalNs = 15'000 * nsPerMs;
// Updates at most this often, whatever the event rate; a person cannot read faster.
constexpr std::int64_t updateIntervalNs = 100 * nsPerMs;
// After a refusal the rest of what the peer sends is read and thrown away for
// this long, so that it gets the answer instead of a reset.
constexpr std::int64_t lingerNs = 2'000 * nsPerMs;
// With no descriptor free, new connections wait in the backlog this long.
constexpr std::int64_t acceptPauseNs = 100 * nsPerMs;

std::string lowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// "name", "name:port" or "[v6]:port" -> "name", lower case, without a final dot.
std::string hostPart(std::string_view authority) {
  std::string_view host = authority;
  if (host.starts_with('[')) {
    host = host.substr(0, host.find(']') == std::string_view::npos ? host.size() : host.find(']') + 1);
  } else if (std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    host = host.substr(0, colon);
  }
  if (host.ends_with('.')) host.remove_suffix(1);
  return lowerCase(host);
}

const char* reasonOf(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}

std::string listenErrorText(const WebAddress& address, int error) {
  if (error == EADDRINUSE) return "port " + std::to_string(address.port) + " is in use";
  if (error == EADDRNOTAVAIL) return address.host + " is not an address of this machine";
  return std::string("cannot listen: ") + std::strerror(error);
}

void closeDescriptor(int& descriptor) {
  if (descriptor >= 0) ::close(descriptor);
  descriptor = -1;
}

std::string sentEvent(const std::string& data) { return "data: " + data + "\n\n"; }

// One connected browser's updates not yet written to it.
struct Stream {
  std::deque<Snapshot> queue;
  bool needsWhole = false;  // it lost updates: the whole picture comes next
};

struct Connection {
  // waiting: for the main loop to carry out its command; making: for a page
  // made once the server's lock is let go.
  enum class Phase { reading, answering, streaming, lingering, waiting, making };
  int socket = -1;
  std::string localAddress;  // the address it came to
  Phase phase = Phase::reading;
  std::string received;
  std::string pending;
  std::size_t sent = 0;
  bool closeAfterAnswer = false;
  std::uint64_t commandId = 0;
  bool closeAfterCommand = false;
  std::int64_t deadlineNs = 0;  // reading: the whole request; lingering: the end; waiting: the answer
  std::int64_t lastProgressNs = 0;
  std::int64_t nextCommentNs = 0;
  std::unique_ptr<Stream> stream;
  bool closed = false;
  // making: the page, its query, and whether the answer is to a HEAD.
  const WebPageMaker* maker = nullptr;
  std::string query;
  bool head = false;
  bool closeAfterPage = false;

  bool unsent() const { return sent < pending.size(); }
};

// What an answer says, before it is written out.
struct Answer {
  int status = 200;
  std::string contentType = "text/plain; charset=utf-8";
  std::string body;
  std::vector<std::string> headers;  // "Name: value"
  bool close = false;
};

Answer plain(int status, std::string text, bool close = false) {
  Answer answer;
  answer.status = status;
  answer.body = std::move(text);
  answer.close = close;
  return answer;
}

std::string_view pathOf(const HttpRequest& request) {
  return std::string_view(request.target).substr(0, request.target.find('?'));
}

std::optional<std::size_t> contentLength(const HttpRequest& request) {
  std::string_view text = request.header("Content-Length");
  std::size_t length = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return length;
}

// Takes as long whatever the bytes, so the time of an answer tells nothing of the token.
bool sameSecret(std::string_view given, std::string_view secret) {
  unsigned char difference = given.size() == secret.size() ? 0 : 1;
  for (std::size_t i = 0; i < secret.size(); ++i) {
    difference |= static_cast<unsigned char>(secret[i] ^ (i < given.size() ? given[i] : 0));
  }
  return difference == 0;
}

bool onLoopback(const std::string& localAddress) { return localAddress.starts_with("127."); }

std::string_view queryOf(const HttpRequest& request) {
  std::size_t mark = request.target.find('?');
  return mark == std::string::npos ? std::string_view() : std::string_view(request.target).substr(mark + 1);
}

// "2026-12-24"
bool dayText(std::string_view day) {
  if (day.size() != 10 || day[4] != '-' || day[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!std::isdigit(static_cast<unsigned char>(day[i]))) return false;
  }
  return true;
}

Answer recordingListAnswer(const HttpRequest& request, const WebServerOptions& options) {
  if (!options.recordingList) return plain(404, "no recordings: TRACKRECORD is not set\n");
  std::optional<FormFields> fields = parseFormFields(queryOf(request));
  std::string day;
  for (const auto& [name, value] : fields ? *fields : FormFields{}) {
    if (name == "day") day = value;
  }
  if (!dayText(day)) return plain(400, "ask for a day as day=YYYY-MM-DD\n");
  Answer answer;
  answer.contentType = "application/json";
  answer.body = options.recordingList(day);
  answer.headers.push_back("Cache-Control: no-store");
  return answer;
}

// A player asks for parts of a recording by ranges; one answer carries at most
// maxRecordingAnswerBytes, so a large file never sits in memory whole.
Answer recordingAnswer(const HttpRequest& request, std::string_view path, const WebServerOptions& options) {
  if (options.recordingsFolder.empty()) return plain(404, "no recordings: TRACKRECORD is not set\n");
  RecordingFile file = findRecordingFile(options.recordingsFolder, path);
  if (file.status == 400) return plain(400, "not a recording's name\n");
  if (file.status == 403) return plain(403, "not in the recording folder\n");
  if (file.status != 200) return plain(404, "no such recording\n");
  Answer answer;
  answer.contentType = file.contentType;
  answer.headers.push_back("Accept-Ranges: bytes");
  ByteRange range{0, file.size == 0 ? 0 : file.size - 1};
  if (request.hasHeader("Range")) {
    std::optional<ByteRange> asked = parseByteRange(request.header("Range"), file.size);
    if (!asked) {
      Answer refused = plain(416, "no such part of the recording\n");
      refused.headers.push_back("Content-Range: bytes */" + std::to_string(file.size));
      return refused;
    }
    range = *asked;
    answer.status = 206;
  }
  const std::uint64_t length =
      file.size == 0 ? 0 : std::min<std::uint64_t>(range.last - range.first + 1, options.maxRecordingAnswerBytes);
  if (answer.status != 206 && length < file.size) answer.status = 206;
  std::optional<std::string> bytes = readFilePart(file.path, range.first, length);
  if (!bytes) return plain(500, "the recording cannot be read\n");
  if (answer.status == 206) {
    answer.headers.push_back("Content-Range: bytes " + std::to_string(range.first) + "-" +
                             std::to_string(range.first + bytes->size() - 1) + "/" + std::to_string(file.size));
  }
  answer.body = std::move(*bytes);
  return answer;
}

}  // namespace

std::string_view WebCommand::field(std::string_view name) const {
  for (const auto& [key, value] : fields) {
    if (key == name) return value;
  }
  return {};
}

struct WebServer::Shared {
  WebServerOptions options;
  SteadyClock steady;
  Clock* clock = nullptr;
  int listenSocket = -1;
  int wakeSocket = -1;
  int port = 0;
  std::size_t maxConnections = 0;
  std::size_t maxStreams = 0;
  std::set<std::string> hostNames;
  std::atomic<std::uint64_t> dropped{0};
  std::atomic<bool> changePending{false};
  std::atomic<bool> stopping{false};
  std::atomic<std::size_t> openConnections{0};
  std::thread thread;

  mutable std::mutex mutex;  // everything below
  Snapshot snapshot = std::make_shared<const std::string>("{}");
  std::function<std::string()> source;
  std::function<std::string()> changes;
  std::list<Connection> connections;
  std::size_t streams = 0;
  std::deque<WebCommand> commands;
  std::list<std::pair<std::string, WebPageMaker>> pages;  // a list: the makers stay where they are
  std::vector<std::pair<std::uint64_t, WebCommandAnswer>> answered;
  std::uint64_t lastCommandId = 0;
  std::int64_t lastUpdateNs = 0;
  std::int64_t acceptPausedUntilNs = 0;

  ~Shared();
  std::int64_t now() { return clock->nanoseconds(); }
  void wake();
  void service(int waitMs);
  int pollTimeoutMs(int waitMs, std::int64_t nowNs) const;
  void acceptAll(std::int64_t nowNs);
  bool makeRoom();
  void readFrom(Connection& connection, std::int64_t nowNs);
  void takeRequests(Connection& connection, std::int64_t nowNs);
  void writeTo(Connection& connection, std::int64_t nowNs);
  void finishAnswer(Connection& connection, std::int64_t nowNs);
  void refillStream(Connection& connection, std::int64_t nowNs);
  void checkTimes(std::int64_t nowNs);
  void sendUpdate(std::int64_t nowNs);
  void close(Connection& connection);
  void removeClosed();
  void queueFor(Stream& stream, const Snapshot& update);
  void publish(std::string text);
  std::string whole() { return source ? source() : *snapshot; }

  Answer answerTo(const HttpRequest& request, Connection& connection, std::int64_t nowNs);
  bool hostAllowed(std::string_view host, const Connection& connection) const;
  bool originAllowed(std::string_view origin, const Connection& connection) const;
  std::optional<Answer> refusalOf(const HttpRequest& request, const Connection& connection) const;
  std::optional<Answer> refusalOfControl(const HttpRequest& request, const Connection& connection) const;
  bool controlsOn(const Connection& connection) const;
  std::string controlsJson(const Connection& connection) const;
  std::optional<Answer> takeCommand(const HttpRequest& request, std::string_view body, Connection& connection,
                                    std::int64_t nowNs);
  void deliverAnswers(std::int64_t nowNs);
  void startAnswer(Connection& connection, const Answer& answer, bool head, std::int64_t nowNs);
  void startStream(Connection& connection, std::int64_t nowNs);
  const WebPageMaker* pageAt(std::string_view path) const;
  void makePages(std::unique_lock<std::mutex>& lock);
};

WebServer::Shared::~Shared() {
  for (Connection& connection : connections) closeDescriptor(connection.socket);
  closeDescriptor(listenSocket);
  closeDescriptor(wakeSocket);
}

void WebServer::Shared::wake() {
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t written = ::write(wakeSocket, &one, sizeof one);
}

void WebServer::Shared::service(int waitMs) {
  std::vector<pollfd> watched;
  std::vector<Connection*> owners;
  {
    std::lock_guard lock(mutex);
    const std::int64_t nowNs = now();
    watched.push_back({wakeSocket, POLLIN, 0});
    owners.push_back(nullptr);
    if (nowNs >= acceptPausedUntilNs) {
      watched.push_back({listenSocket, POLLIN, 0});
      owners.push_back(nullptr);
    }
    for (Connection& connection : connections) {
      short events = connection.unsent() ? POLLOUT : 0;
      // A stream's peer sends nothing; reading it shows when it went away.
      if (connection.phase != Connection::Phase::answering && connection.phase != Connection::Phase::waiting) {
        events |= POLLIN;
      }
      watched.push_back({connection.socket, events, 0});
      owners.push_back(&connection);
    }
    waitMs = pollTimeoutMs(waitMs, nowNs);
  }
  if (::poll(watched.data(), watched.size(), waitMs) < 0 && errno != EINTR) return;

  std::unique_lock lock(mutex);
  const std::int64_t nowNs = now();
  for (std::size_t i = 0; i < watched.size(); ++i) {
    const pollfd& ready = watched[i];
    if (ready.revents == 0) continue;
    if (ready.fd == wakeSocket) {
      std::uint64_t count = 0;
      [[maybe_unused]] ssize_t got = ::read(wakeSocket, &count, sizeof count);
    } else if (ready.fd == listenSocket) {
      acceptAll(nowNs);
    } else if (Connection& connection = *owners[i]; !connection.closed) {
      if (ready.revents & POLLOUT) {
        writeTo(connection, nowNs);
        // Requests sent ahead of their answers wait in what was received.
        takeRequests(connection, nowNs);
      }
      if (!connection.closed && (ready.revents & (POLLIN | POLLHUP | POLLERR))) readFrom(connection, nowNs);
    }
  }
  deliverAnswers(nowNs);
  sendUpdate(nowNs);
  checkTimes(nowNs);
  makePages(lock);
  removeClosed();
}

const WebPageMaker* WebServer::Shared::pageAt(std::string_view path) const {
  for (const auto& [pagePath, maker] : pages) {
    if (pagePath == path) return &maker;
  }
  return nullptr;
}

// Only this thread touches the connections, so they stay while the lock is let go.
void WebServer::Shared::makePages(std::unique_lock<std::mutex>& lock) {
  for (Connection& connection : connections) {
    if (connection.closed || connection.phase != Connection::Phase::making) continue;
    const WebPageMaker& maker = *connection.maker;
    std::optional<FormFields> query = parseFormFields(connection.query);
    lock.unlock();
    WebPage page = query ? maker(*query) : WebPage{400, "text/plain; charset=utf-8", "the query is not a form\n"};
    lock.lock();
    Answer answer;
    answer.status = page.status;
    answer.contentType = std::move(page.contentType);
    answer.body = std::move(page.body);
    answer.headers.push_back("Cache-Control: no-store");
    answer.close = connection.closeAfterPage;
    const std::int64_t nowNs = now();
    startAnswer(connection, answer, connection.head, nowNs);
    takeRequests(connection, nowNs);
  }
}

int WebServer::Shared::pollTimeoutMs(int waitMs, std::int64_t nowNs) const {
  std::int64_t dueNs = INT64_MAX;
  auto due = [&](std::int64_t atNs) { dueNs = std::min(dueNs, atNs); };
  if (acceptPausedUntilNs > nowNs) due(acceptPausedUntilNs);
  if (changePending && streams > 0) due(lastUpdateNs + updateIntervalNs);
  for (const Connection& connection : connections) {
    if (connection.phase == Connection::Phase::reading || connection.phase == Connection::Phase::lingering ||
        connection.phase == Connection::Phase::waiting) {
      due(connection.deadlineNs);
    }
    if (connection.unsent()) due(connection.lastProgressNs + options.writeTimeoutNs);
    if (connection.phase == Connection::Phase::streaming) due(connection.nextCommentNs);
  }
  if (dueNs == INT64_MAX) return waitMs;
  std::int64_t dueMs = dueNs <= nowNs ? 0 : (dueNs - nowNs + nsPerMs - 1) / nsPerMs;
  dueMs = std::min<std::int64_t>(dueMs, 60'000);
  return waitMs < 0 ? static_cast<int>(dueMs) : std::min(waitMs, static_cast<int>(dueMs));
}

void WebServer::Shared::acceptAll(std::int64_t nowNs) {
  for (;;) {
    sockaddr_in local{};
    int socket = ::accept4(listenSocket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (socket < 0) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        acceptPausedUntilNs = nowNs + acceptPauseNs;
      }
      return;
    }
    if (openConnections >= maxConnections && !makeRoom()) {
      ::close(socket);
      continue;
    }
    socklen_t length = sizeof local;
    char text[INET_ADDRSTRLEN] = "";
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
      ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text);
    }
    int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    Connection& connection = connections.emplace_back();
    connection.socket = socket;
    connection.localAddress = text;
    connection.deadlineNs = nowNs + options.requestTimeoutNs;
    openConnections = openConnections + 1;
  }
}

// At the bound the connection that has waited longest without a whole
// request makes way: idle ones cannot shut out a browser.
bool WebServer::Shared::makeRoom() {
  Connection* oldest = nullptr;
  for (Connection& connection : connections) {
    if (connection.closed || connection.phase == Connection::Phase::streaming ||
        connection.phase == Connection::Phase::answering || connection.phase == Connection::Phase::waiting ||
        connection.phase == Connection::Phase::making) {
      continue;
    }
    if (!oldest || connection.deadlineNs < oldest->deadlineNs) oldest = &connection;
  }
  if (!oldest) return false;
  close(*oldest);
  return true;
}

void WebServer::Shared::readFrom(Connection& connection, std::int64_t nowNs) {
  char buffer[4096];
  // A bounded share per step, so a peer that never stops sending cannot keep the others waiting.
  for (int reads = 0; reads < 16; ++reads) {
    ssize_t got = ::recv(connection.socket, buffer, sizeof buffer, 0);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      close(connection);
      return;
    }
    if (got < 0) return;
    // Nothing is asked of a stream or of a refused peer: what they send is thrown away.
    if (connection.phase != Connection::Phase::reading) continue;
    connection.received.append(buffer, static_cast<std::size_t>(got));
    takeRequests(connection, nowNs);
    if (connection.closed || connection.phase == Connection::Phase::answering ||
        connection.phase == Connection::Phase::making) {
      return;
    }
  }
}

void WebServer::Shared::takeRequests(Connection& connection, std::int64_t nowNs) {
  while (connection.phase == Connection::Phase::reading && !connection.closed) {
    HttpHead head = readHttpHead(connection.received, options.http);
    if (head.state == HttpHead::State::incomplete) return;
    if (head.state == HttpHead::State::refused) {
      connection.received.clear();
      startAnswer(connection, plain(head.status, std::string(reasonOf(head.status)) + "\n", true), false, nowNs);
      return;
    }
    if (head.request.method == "POST" && pathOf(head.request) == "/control") {
      if (std::optional<Answer> refusal = refusalOfControl(head.request, connection)) {
        connection.received.clear();
        startAnswer(connection, *refusal, false, nowNs);
        return;
      }
      const std::size_t wholeLength = head.length + *contentLength(head.request);
      if (connection.received.size() < wholeLength) return;
      std::string body = connection.received.substr(head.length, wholeLength - head.length);
      connection.received.erase(0, wholeLength);
      std::optional<Answer> answer = takeCommand(head.request, body, connection, nowNs);
      if (!answer) return;
      answer->close = answer->close || !head.request.keepsAlive();
      startAnswer(connection, *answer, false, nowNs);
      continue;
    }
    connection.received.erase(0, head.length);
    Answer answer = answerTo(head.request, connection, nowNs);
    if (connection.phase == Connection::Phase::streaming) return;
    if (connection.phase == Connection::Phase::making) {
      connection.head = head.request.method == "HEAD";
      connection.closeAfterPage = !head.request.keepsAlive();
      return;
    }
    answer.close = answer.close || !head.request.keepsAlive();
    startAnswer(connection, answer, head.request.method == "HEAD", nowNs);
  }
}

void WebServer::Shared::startAnswer(Connection& connection, const Answer& answer, bool head, std::int64_t nowNs) {
  std::string text = "HTTP/1.1 " + std::to_string(answer.status) + " " + reasonOf(answer.status) + "\r\n";
  text += "Content-Type: " + answer.contentType + "\r\n";
  text += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
  text += "X-Content-Type-Options: nosniff\r\n";
  for (const std::string& header : answer.headers) text += header + "\r\n";
  if (answer.close) text += "Connection: close\r\n";
  text += "\r\n";
  if (!head) text += answer.body;
  connection.pending = std::move(text);
  connection.sent = 0;
  connection.phase = Connection::Phase::answering;
  connection.closeAfterAnswer = answer.close;
  connection.lastProgressNs = nowNs;
  writeTo(connection, nowNs);
}

void WebServer::Shared::startStream(Connection& connection, std::int64_t nowNs) {
  connection.phase = Connection::Phase::streaming;
  connection.stream = std::make_unique<Stream>();
  connection.received.clear();
  // With no browser before this one, the changes since the last left are in
  // the whole picture it gets: taken first, so they do not come again after it.
  if (streams == 0 && changes) changes();
  connection.pending =
      "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
      "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n" +
      sentEvent(whole());
  connection.sent = 0;
  connection.lastProgressNs = nowNs;
  connection.nextCommentNs = nowNs + keepAliveIntervalNs;
  ++streams;
  writeTo(connection, nowNs);
}

void WebServer::Shared::writeTo(Connection& connection, std::int64_t nowNs) {
  while (connection.unsent()) {
    ssize_t wrote = ::send(connection.socket, connection.pending.data() + connection.sent,
                           connection.pending.size() - connection.sent, MSG_NOSIGNAL);
    if (wrote < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
      close(connection);
      return;
    }
    connection.sent += static_cast<std::size_t>(wrote);
    connection.lastProgressNs = nowNs;
    if (connection.phase == Connection::Phase::streaming && !connection.unsent()) refillStream(connection, nowNs);
  }
  if (connection.phase == Connection::Phase::answering) finishAnswer(connection, nowNs);
}

void WebServer::Shared::finishAnswer(Connection& connection, std::int64_t nowNs) {
  connection.pending.clear();
  connection.sent = 0;
  if (connection.closeAfterAnswer) {
    ::shutdown(connection.socket, SHUT_WR);
    connection.phase = Connection::Phase::lingering;
    connection.deadlineNs = nowNs + lingerNs;
    return;
  }
  connection.phase = Connection::Phase::reading;
  connection.deadlineNs = nowNs + options.requestTimeoutNs;
}

// The stream's next bytes once the last are written: its queued updates, else
// the whole picture when it lost some, else a comment when it has been quiet.
void WebServer::Shared::refillStream(Connection& connection, std::int64_t nowNs) {
  Stream& stream = *connection.stream;
  connection.pending.clear();
  connection.sent = 0;
  while (!stream.queue.empty()) {
    connection.pending += sentEvent(*stream.queue.front());
    stream.queue.pop_front();
  }
  if (connection.pending.empty() && stream.needsWhole) {
    stream.needsWhole = false;
    connection.pending = sentEvent(whole());
  }
  if (connection.pending.empty() && nowNs >= connection.nextCommentNs) connection.pending = ": still here\n\n";
  if (!connection.pending.empty()) connection.nextCommentNs = nowNs + keepAliveIntervalNs;
}

void WebServer::Shared::checkTimes(std::int64_t nowNs) {
  for (Connection& connection : connections) {
    if (connection.closed) continue;
    bool late = (connection.phase == Connection::Phase::reading || connection.phase == Connection::Phase::lingering) &&
                nowNs >= connection.deadlineNs;
    bool stalled = connection.unsent() && nowNs - connection.lastProgressNs >= options.writeTimeoutNs;
    if (connection.phase == Connection::Phase::waiting && nowNs >= connection.deadlineNs) {
      startAnswer(connection, plain(503, "the tracker did not carry it out in time\n", true), false, nowNs);
    } else if (late || stalled) {
      close(connection);
    } else if (connection.phase == Connection::Phase::streaming && !connection.unsent()) {
      refillStream(connection, nowNs);
      writeTo(connection, nowNs);
    }
  }
}

void WebServer::Shared::sendUpdate(std::int64_t nowNs) {
  // With no browser connected nothing is made until one connects or "/state" is asked for.
  if (!changePending || streams == 0 || !source || nowNs < lastUpdateNs + updateIntervalNs) return;
  changePending = false;
  lastUpdateNs = nowNs;
  auto update = std::make_shared<const std::string>(changes ? changes() : source());
  for (Connection& connection : connections) {
    if (connection.stream && !connection.closed) queueFor(*connection.stream, update);
  }
}

void WebServer::Shared::queueFor(Stream& stream, const Snapshot& update) {
  if (stream.queue.size() < queuedUpdatesPerBrowser && !stream.needsWhole) {
    stream.queue.push_back(update);
  } else {
    stream.needsWhole = true;
    dropped.fetch_add(1, std::memory_order_relaxed);
  }
}

void WebServer::Shared::close(Connection& connection) {
  if (connection.closed) return;
  closeDescriptor(connection.socket);
  connection.closed = true;
  if (connection.stream) --streams;
  connection.stream.reset();
  openConnections = openConnections - 1;
  acceptPausedUntilNs = 0;
}

void WebServer::Shared::removeClosed() {
  connections.remove_if([](const Connection& connection) { return connection.closed; });
}

void WebServer::Shared::publish(std::string text) {
  auto shared = std::make_shared<const std::string>(std::move(text));
  {
    std::lock_guard lock(mutex);
    snapshot = shared;
    for (Connection& connection : connections) {
      if (connection.stream && !connection.closed) queueFor(*connection.stream, shared);
    }
  }
  wake();
}

bool WebServer::Shared::hostAllowed(std::string_view host, const Connection& connection) const {
  std::string name = hostPart(host);
  return !name.empty() && (name == connection.localAddress || hostNames.contains(name));
}

// A reverse proxy in front may serve the page over TLS.
bool WebServer::Shared::originAllowed(std::string_view origin, const Connection& connection) const {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (origin.starts_with(scheme)) return hostAllowed(origin.substr(scheme.size()), connection);
  }
  return false;
}

// A page of another site, or one reached by a name pointed at this machine, gets nothing.
std::optional<Answer> WebServer::Shared::refusalOf(const HttpRequest& request, const Connection& connection) const {
  if (!request.hasHeader("Host")) return plain(400, "the request names no Host\n", true);
  if (!hostAllowed(request.header("Host"), connection)) {
    return plain(403, "unknown host name: add it to TRACKWEBHOSTS to use it\n", true);
  }
  if (request.hasHeader("Origin") && !originAllowed(request.header("Origin"), connection)) {
    return plain(403, "not served to pages of other sites\n", true);
  }
  return std::nullopt;
}

bool WebServer::Shared::controlsOn(const Connection& connection) const {
  return !options.token.empty() && (options.tokenOverPlainHttp || onLoopback(connection.localAddress));
}

std::string WebServer::Shared::controlsJson(const Connection& connection) const {
  if (controlsOn(connection)) return R"({"controls":true})";
  if (options.token.empty()) return R"({"controls":false,"why":"no TRACKWEBTOKEN is set"})";
  return R"json({"controls":false,"why":"the controls answer on loopback only (see TRACKWEBPLAINTOKEN)"})json";
}

// Refused before its body is read: a peer without the token cannot make the server hold one.
std::optional<Answer> WebServer::Shared::refusalOfControl(const HttpRequest& request,
                                                          const Connection& connection) const {
  if (std::optional<Answer> refusal = refusalOf(request, connection)) return refusal;
  if (request.hasHeader("Transfer-Encoding")) return plain(400, "a body here needs a Content-Length\n", true);
  std::optional<std::size_t> length = contentLength(request);
  if (!length) return plain(411, "a body here needs a Content-Length\n", true);
  if (*length > options.maxBodyBytes) return plain(413, "the body is too large\n", true);
  if (options.token.empty()) return plain(403, "the controls are off: no TRACKWEBTOKEN is set\n", true);
  if (!controlsOn(connection)) return plain(403, "the controls answer on loopback only\n", true);
  constexpr std::string_view scheme = "Bearer ";
  std::string_view authorization = request.header("Authorization");
  if (!authorization.starts_with(scheme)) {
    Answer answer = plain(401, "log in first\n", true);
    answer.headers.push_back("WWW-Authenticate: Bearer");
    return answer;
  }
  if (!sameSecret(authorization.substr(scheme.size()), options.token)) return plain(403, "wrong token\n", true);
  return std::nullopt;
}

// Queued for the main loop, or answered at once: nothing here touches the tracker.
std::optional<Answer> WebServer::Shared::takeCommand(const HttpRequest& request, std::string_view body,
                                                     Connection& connection, std::int64_t nowNs) {
  std::optional<FormFields> fields = parseFormFields(body);
  if (!fields) return plain(400, "the body is not a form\n");
  WebCommand command{0, std::move(*fields)};
  if (command.field("action") == "login") return plain(200, "logged in\n");
  if (commands.size() >= options.maxQueuedCommands) return plain(503, "too many changes are waiting\n");
  command.id = ++lastCommandId;
  connection.phase = Connection::Phase::waiting;
  connection.commandId = command.id;
  connection.closeAfterCommand = !request.keepsAlive();
  connection.deadlineNs = nowNs + options.requestTimeoutNs;
  commands.push_back(std::move(command));
  if (options.commandWaiting) options.commandWaiting();
  return std::nullopt;
}

void WebServer::Shared::deliverAnswers(std::int64_t nowNs) {
  for (auto& [id, said] : std::exchange(answered, {})) {
    for (Connection& connection : connections) {
      if (connection.closed || connection.phase != Connection::Phase::waiting || connection.commandId != id) continue;
      startAnswer(connection, plain(said.status, said.text + "\n", connection.closeAfterCommand), false, nowNs);
      takeRequests(connection, nowNs);
    }
  }
}

// Changes come only as POST "/control" (above); everything else is read-only.
Answer WebServer::Shared::answerTo(const HttpRequest& request, Connection& connection, std::int64_t nowNs) {
  if (pathOf(request) == "/control") {
    Answer answer = plain(405, "changes come as POST\n", true);
    answer.headers.push_back("Allow: POST");
    return answer;
  }
  if (request.method != "GET" && request.method != "HEAD") {
    Answer answer = plain(405, "only GET is served here\n", true);
    answer.headers.push_back("Allow: GET, HEAD");
    return answer;
  }
  // Nothing here takes a body; one left unread would be taken for the next request.
  std::string_view length = request.header("Content-Length");
  if (request.hasHeader("Transfer-Encoding") || (!length.empty() && length != "0")) {
    return plain(400, "a request here has no body\n", true);
  }
  if (std::optional<Answer> refusal = refusalOf(request, connection)) return *refusal;
  std::string_view path = pathOf(request);
  if (path == "/") path = "/index.html";
  // A Range is not honoured: every file here is small, and the whole of it is the answer.
  for (const WebPageFile& file : webPageFiles()) {
    if (path != file.path) continue;
    Answer answer;
    answer.contentType = file.contentType;
    answer.body = std::string(file.body);
    return answer;
  }
  if (path == "/recordings.json") return recordingListAnswer(request, options);
  if (path.starts_with("/recordings/")) return recordingAnswer(request, path.substr(12), options);
  if (const WebPageMaker* maker = pageAt(path)) {
    std::size_t mark = request.target.find('?');
    connection.query = mark == std::string::npos ? std::string() : request.target.substr(mark + 1);
    connection.maker = maker;
    connection.phase = Connection::Phase::making;
    return {};
  }
  if (path == "/controls") {
    Answer answer;
    answer.contentType = "application/json";
    answer.body = controlsJson(connection);
    answer.headers.push_back("Cache-Control: no-store");
    return answer;
  }
  if (path == "/state") {
    Answer answer;
    answer.contentType = "application/json";
    answer.body = whole();
    answer.headers.push_back("Cache-Control: no-store");
    return answer;
  }
  if (path == "/events") {
    if (request.method == "HEAD") {
      Answer answer;
      answer.contentType = "text/event-stream";
      answer.headers.push_back("Cache-Control: no-store");
      answer.close = true;
      return answer;
    }
    if (streams >= maxStreams) return plain(503, "too many browsers are connected\n", true);
    startStream(connection, nowNs);
    return {};
  }
  return plain(404, "not found\n");
}

WebServer::WebServer(std::unique_ptr<Shared> shared) : shared_(std::move(shared)) {
  if (shared_->options.ownThread) {
    shared_->thread = std::thread([shared = shared_.get()] {
      while (!shared->stopping) shared->service(-1);
    });
  }
}

// Every connection is closed here, whatever its peer is doing.
WebServer::~WebServer() {
  shared_->stopping = true;
  shared_->wake();
  if (shared_->thread.joinable()) shared_->thread.join();
}

void WebServer::publish(std::string snapshot) { shared_->publish(std::move(snapshot)); }

void WebServer::addPage(std::string path, WebPageMaker maker) {
  std::lock_guard lock(shared_->mutex);
  shared_->pages.emplace_back(std::move(path), std::move(maker));
}

void WebServer::takeSnapshotsFrom(std::function<std::string()> snapshot, std::function<std::string()> changes) {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->source = std::move(snapshot);
    shared_->changes = std::move(changes);
  }
  shared_->wake();
}

void WebServer::changed() {
  if (!shared_->changePending.exchange(true)) shared_->wake();
}

std::optional<WebCommand> WebServer::takeCommand() {
  std::lock_guard lock(shared_->mutex);
  if (shared_->commands.empty()) return std::nullopt;
  WebCommand command = std::move(shared_->commands.front());
  shared_->commands.pop_front();
  return command;
}

void WebServer::answerCommand(std::uint64_t id, WebCommandAnswer answer) {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->answered.emplace_back(id, std::move(answer));
  }
  shared_->wake();
}

std::uint64_t WebServer::dropped() const { return shared_->dropped.load(std::memory_order_relaxed); }

int WebServer::port() const { return shared_->port; }

std::size_t WebServer::maxConnections() const { return shared_->maxConnections; }

std::size_t WebServer::openConnections() const { return shared_->openConnections; }

void WebServer::service(int waitMs) { shared_->service(waitMs); }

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

bool reachableFromTheNetwork(const WebAddress& address) { return !address.host.starts_with("127."); }

std::vector<std::string> parseWebHostNames(std::string_view text) {
  std::vector<std::string> names;
  std::string name;
  for (char c : std::string(text) + ",") {
    if (c == ',' || c == ' ' || c == '\t') {
      if (!name.empty()) names.push_back(hostPart(name));
      name.clear();
    } else {
      name += c;
    }
  }
  return names;
}

namespace {

// The listening socket, or the errno of making it.
int listenOn(const WebAddress& address, int& socket) {
  socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (socket < 0) return errno;
  // Not SO_REUSEPORT: with it a second tracker would share the port. This
  // lets a tracker started again soon after a browser was connected have it.
  int on = 1;
  ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(static_cast<std::uint16_t>(address.port));
  ::inet_pton(AF_INET, address.host.c_str(), &where.sin_addr);
  if (::bind(socket, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || ::listen(socket, SOMAXCONN) != 0) {
    int error = errno;
    closeDescriptor(socket);
    return error;
  }
  return 0;
}

std::set<std::string> hostNamesFor(const WebServerOptions& options) {
  std::set<std::string> names{"localhost"};
  char name[256] = "";
  if (::gethostname(name, sizeof name - 1) == 0 && name[0]) names.insert(lowerCase(name));
  for (const std::string& configured : options.hostNames) names.insert(hostPart(configured));
  return names;
}

}  // namespace

WebServerOpened openWebServer(const WebAddress& address, WebServerOptions options) {
  auto shared = std::make_unique<WebServer::Shared>();
  if (int error = listenOn(address, shared->listenSocket)) return {nullptr, listenErrorText(address, error)};
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  ::getsockname(shared->listenSocket, reinterpret_cast<sockaddr*>(&bound), &length);
  shared->port = ntohs(bound.sin_port);
  shared->wakeSocket = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (shared->wakeSocket < 0) return {nullptr, std::string("cannot serve: ") + std::strerror(errno)};
  shared->clock = options.clock ? options.clock : &shared->steady;
  shared->maxConnections = std::max<std::size_t>(1, std::min(options.maxConnections, descriptorLimit() / 2));
  shared->maxStreams = std::max<std::size_t>(1, std::min(options.maxStreams, shared->maxConnections / 2));
  shared->hostNames = hostNamesFor(options);
  shared->lastUpdateNs = shared->clock->nanoseconds() - updateIntervalNs;
  for (auto& page : options.pages) shared->pages.push_back(std::move(page));
  options.pages.clear();
  shared->options = std::move(options);
  return {std::make_unique<WebServer>(std::move(shared)), {}};
}

WebServerOpened openWebServer(std::string_view setting, const std::string& settingName, WebServerOptions options) {
  std::string named = settingName + "=" + std::string(setting) + ": ";
  std::optional<WebAddress> address = parseWebAddress(setting);
  if (!address) return {nullptr, named + "should be [address:]port, an IPv4 address and a port from 1 to 65535"};
  WebServerOpened opened = openWebServer(*address, std::move(options));
  if (!opened.server) opened.error = named + opened.error;
  return opened;
}

}  // namespace zembrix
