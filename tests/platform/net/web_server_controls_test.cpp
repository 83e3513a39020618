// The web view's controls on real sockets: only a request with the token, for
// the server's own names and from its own page, with a small body, reaches the
// main loop's queue; the answer the main loop gives goes back to the page.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "doubles/raw_http.h"
#include "platform/net/web_server.h"

namespace zembrix {
namespace {

using testing::askOnce;

constexpr const char* token = "7f3a-secret-token";

// Port 0 lets the system pick a free port, which tests read back with server->port(). A failed
// EXPECT does not stop the caller, so each caller asserts on the returned pointer before using it.
std::unique_ptr<WebServer> startServer(WebServerOptions options, const std::string& address = "127.0.0.1") {
  WebServerOpened opened = openWebServer(WebAddress{address, 0}, std::move(options));
  EXPECT_TRUE(opened.server) << opened.error;
  return std::move(opened.server);
}

// The limit of 512 bytes lies between the short forms the tests send and the 600-byte one that
// must be refused.
WebServerOptions withToken() {
  WebServerOptions options;
  options.token = token;
  options.maxBodyBytes = 512;
  return options;
}

std::string statusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

// The offset of 4 skips the blank line that ends the head. The marker text keeps an answer without
// a complete head apart from one whose body is empty.
std::string body(const std::string& answer) {
  std::size_t at = answer.find("\r\n\r\n");
  return at == std::string::npos ? "<no body>" : answer.substr(at + 4);
}

// The extra text is spliced in between header lines, so it must be empty or whole lines that each
// end in CRLF. Content-Length is counted from the form, for example 12 for "action=login".
std::string post(const std::string& form, const std::string& more, const std::string& host = "127.0.0.1") {
  return "POST /control HTTP/1.1\r\nHost: " + host + "\r\nContent-Type: application/x-www-form-urlencoded\r\n" +
         more + "Content-Length: " + std::to_string(form.size()) + "\r\nConnection: close\r\n\r\n" + form;
}

std::string bearer(const std::string& secret) { return "Authorization: Bearer " + secret + "\r\n"; }

TEST(WebServerControlsTest, OnlyARequestWithTheTokenFromItsOwnPageReachesTheQueue) {
  auto server = startServer(withToken());
  ASSERT_TRUE(server);
  const std::string hold = "action=holdGroup&id=100";
  struct Case {
    std::string request;
    std::string status;
  };
  // A missing bearer credential, the Basic scheme included, gets 401; a wrong one gets 403. The
  // first 8 characters of the token and the token with an "x" added are both refused, so a partial
  // match does not pass. The last row is answered 200 but still queues nothing: a login with the
  // right token is settled by the server without the main loop.
  const std::vector<Case> cases = {
      {post(hold, ""), "HTTP/1.1 401 Unauthorized"},
      {post(hold, bearer("wrong")), "HTTP/1.1 403 Forbidden"},
      {post(hold, bearer(std::string(token).substr(0, 8))), "HTTP/1.1 403 Forbidden"},
      {post(hold, bearer(std::string(token) + "x")), "HTTP/1.1 403 Forbidden"},
      {post(hold, "Authorization: Basic " + std::string(token) + "\r\n"), "HTTP/1.1 401 Unauthorized"},
      {post(hold, bearer(token), "attacker.example"), "HTTP/1.1 403 Forbidden"},
      {post(hold, bearer(token) + "Origin: http://attacker.example\r\n"), "HTTP/1.1 403 Forbidden"},
      {post(hold, bearer(token) + "Origin: null\r\n"), "HTTP/1.1 403 Forbidden"},
      {post(std::string(600, 'x'), bearer(token)), "HTTP/1.1 413 Content Too Large"},
      {"POST /control HTTP/1.1\r\nHost: 127.0.0.1\r\n" + bearer(token) + "Connection: close\r\n\r\n",
       "HTTP/1.1 411 Length Required"},
      {"POST /control HTTP/1.1\r\nHost: 127.0.0.1\r\n" + bearer(token) +
           "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {post("action=holdGroup&id=%zz", bearer(token)), "HTTP/1.1 400 Bad Request"},
      {"GET /control HTTP/1.1\r\nHost: 127.0.0.1\r\n" + bearer(token) + "Connection: close\r\n\r\n",
       "HTTP/1.1 405 Method Not Allowed"},
      {post("action=login", bearer(token)), "HTTP/1.1 200 OK"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(statusLine(askOnce(server->port(), c.request)), c.status) << c.request;
    // Checked after each row rather than once at the end, so a command that slipped through is
    // reported with the request that caused it.
    EXPECT_FALSE(server->takeCommand()) << "queued: " << c.request;
  }
  // An oversized body is refused before it is read: its first bytes already get the answer.
  testing::RawConnection large(server->port());
  // Announces 100,000,000 bytes but sends four and leaves the connection open, so a server that
  // waited for the rest would never answer.
  ASSERT_TRUE(large.send("POST /control HTTP/1.1\r\nHost: 127.0.0.1\r\n" + bearer(token) +
                         "Content-Length: 100000000\r\n\r\nxxxx"));
  EXPECT_EQ(statusLine(large.receive("\r\n\r\n")), "HTTP/1.1 413 Content Too Large");
}

TEST(WebServerControlsTest, ACommandWaitsForTheMainLoopAndItsAnswerGoesBack) {
  // Declared before the server so that it outlives the callback that refers to it. A promise can
  // be set once, so this test must queue a single command; a second set_value() would throw.
  std::promise<void> queued;
  WebServerOptions options = withToken();
  options.commandWaiting = [&] { queued.set_value(); };
  auto server = startServer(std::move(options));
  ASSERT_TRUE(server);
  const int port = server->port();
  // The request stays open until the main loop answers, and this thread plays the main loop, so
  // the asking has to happen on another one.
  auto answer = std::async(std::launch::async, [&] {
    return askOnce(port, post("action=edit&title=%3Cb%3EBold%3C%2Fb%3E+Net&id=305",
                              bearer(token) + "Origin: https://localhost\r\n"));
  });
  // Taking a command does not wait: without this the queue could still be empty and takeCommand()
  // would return nothing.
  queued.get_future().wait();
  std::optional<WebCommand> command = server->takeCommand();
  ASSERT_TRUE(command);
  EXPECT_EQ(command->field("action"), "edit");
  // Form decoding turned %3C, %3E and %2F into "<", ">" and "/", and the plus sign into a space;
  // the markup itself is passed on unchanged.
  EXPECT_EQ(command->field("title"), "<b>Bold</b> Net");
  EXPECT_EQ(command->field("id"), "305");
  // A field the form did not send reads as an empty string, not as an error.
  EXPECT_EQ(command->field("colour"), "");
  EXPECT_FALSE(server->takeCommand());
  // command->id ties the answer to the waiting request and is separate from the form's own "id"
  // field, 305 here. The status becomes the HTTP status and the text becomes the body, with a
  // newline added.
  server->answerCommand(command->id, {409, "no site yet"});
  std::string said = answer.get();
  EXPECT_EQ(statusLine(said), "HTTP/1.1 409 Conflict");
  EXPECT_EQ(body(said), "no site yet\n");
}

TEST(WebServerControlsTest, WithoutATokenTheControlsAreOffAndThePageIsToldSo) {
  // Default options set no token, so the same kind of request that gets 200 elsewhere is refused
  // here whatever secret it brings.
  auto server = startServer({});
  ASSERT_TRUE(server);
  EXPECT_EQ(statusLine(askOnce(server->port(), post("action=search", bearer("")))), "HTTP/1.1 403 Forbidden");
  EXPECT_EQ(statusLine(askOnce(server->port(), post("action=search", bearer("anything")))), "HTTP/1.1 403 Forbidden");
  EXPECT_FALSE(server->takeCommand());
  std::string controls = askOnce(server->port(), "GET /controls HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(body(controls), R"({"controls":false,"why":"no TRACKWEBTOKEN is set"})");

  auto guarded = startServer(withToken());
  ASSERT_TRUE(guarded);
  controls = askOnce(guarded->port(), "GET /controls HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(body(controls), R"({"controls":true})");
}

// This machine's first address that is not a loopback one, if it has one.
std::string networkAddress() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return "";
  std::string found;
  for (ifaddrs* entry = list; entry && found.empty(); entry = entry->ifa_next) {
    // An interface may have no address at all, so the pointer must be tested before its family is
    // read.
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = "";
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof text);
    if (!std::string(text).starts_with("127.")) found = text;
  }
  ::freeifaddrs(list);
  // A copy, so it stays valid after the list is freed; empty means none was found, and the test
  // then skips itself.
  return found;
}

// Like askOnce but for an address of choice. A failed connect or an incomplete send yields an
// empty string, which then fails the caller's comparison.
std::string askAt(const std::string& address, int port, const std::string& request) {
  int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, address.c_str(), &where.sin_addr);
  std::string got;
  // MSG_NOSIGNAL makes a send to a closed connection return an error instead of raising SIGPIPE,
  // which would end the test process.
  if (::connect(socket, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0 &&
      ::send(socket, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buffer[4096];
    // Reads until the server closes, so the request must carry "Connection: close" or this would
    // keep waiting.
    for (ssize_t read; (read = ::recv(socket, buffer, sizeof buffer, 0)) > 0;) got.append(buffer, read);
  }
  ::close(socket);
  return got;
}

// The token would cross the network in plain HTTP: refused there unless the operator asked for it.
TEST(WebServerControlsTest, OnANetworkAddressTheTokenIsTakenOnlyWhenAskedFor) {
  const std::string address = networkAddress();
  if (address.empty()) GTEST_SKIP() << "this machine has no address but loopback";
  for (bool plain : {false, true}) {
    WebServerOptions options = withToken();
    options.tokenOverPlainHttp = plain;
    auto server = startServer(std::move(options), "0.0.0.0");
    ASSERT_TRUE(server);
    // The Host header names the address being asked, since a foreign Host also gets 403 and would
    // hide which rule refused the login.
    std::string login = post("action=login", bearer(token), address);
    EXPECT_EQ(statusLine(askAt(address, server->port(), login)), plain ? "HTTP/1.1 200 OK" : "HTTP/1.1 403 Forbidden");
    // Loopback takes the token with either setting; the option matters just for the network
    // address.
    EXPECT_EQ(statusLine(askAt("127.0.0.1", server->port(), post("action=login", bearer(token)))), "HTTP/1.1 200 OK");
    std::string controls =
        askAt(address, server->port(), "GET /controls HTTP/1.1\r\nHost: " + address + "\r\nConnection: close\r\n\r\n");
    // A prefix is compared because a refusal carries further text after the "controls" value.
    EXPECT_EQ(body(controls).starts_with(R"({"controls":true)"), plain) << body(controls);
  }
}

}  // namespace
}  // namespace zembrix
