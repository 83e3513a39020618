// What peers that are not a well-behaved browser do to the web server, on
// real sockets: huge heads, many ranges, foreign host names, slow clients and
// many streams, and a shutdown while they all hold on.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "doubles/raw_http.h"
#include "platform/net/web_page_files.h"
#include "platform/net/web_server.h"

namespace zembrix {
namespace {

using testing::askOnce;
using testing::RawConnection;

std::unique_ptr<WebServer> startServer() {
  WebServerOpened opened = openWebServer(WebAddress{"127.0.0.1", 0});
  EXPECT_TRUE(opened.server) << opened.error;
  return std::move(opened.server);
}

// The resident memory of the whole test process, which includes the server because it runs inside
// it. For a line such as "VmRSS:   5120 kB" the label's 6 characters are cut, and stol skips the
// blanks and stops before the unit, giving 5120. Without such a line the result is -1.
long residentKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

std::string statusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

// An answer whose head is complete but has nothing after it gives "", which is what the HEAD
// checks rely on; "<no body>" means the blank line never came.
std::string body(const std::string& answer) {
  std::size_t at = answer.find("\r\n\r\n");
  return at == std::string::npos ? "<no body>" : answer.substr(at + 4);
}

// The value of a header of the answer, "" when absent.
std::string headerOf(const std::string& answer, const std::string& name) {
  // The leading CRLF ties the name to the start of a line, so asking for "Length" does not find
  // "Content-Length". The match is case-sensitive.
  std::size_t at = answer.find("\r\n" + name + ": ");
  // A match beyond the blank line lies in the body and is not a header.
  if (at == std::string::npos || at > answer.find("\r\n\r\n")) return "";
  // Skips the CRLF before the name and the colon and space after it, 4 characters besides the
  // name: 18 in total for "Content-Length".
  at += name.size() + 4;
  return answer.substr(at, answer.find("\r\n", at) - at);
}

// Extra headers must be whole lines ending in CRLF. "Connection: close" makes the server end the
// connection after its answer, which marks the end for the reader.
std::string request(const std::string& method, const std::string& path, const std::string& host,
                    const std::string& more = "") {
  return method + " " + path + " HTTP/1.1\r\nHost: " + host + "\r\n" + more + "Connection: close\r\n\r\n";
}

TEST(WebServerHostileTest, HugeHeadsAreRefusedAndTheMemoryStaysAsItWas) {
  auto server = startServer();
  ASSERT_TRUE(server);
  std::string manyLines = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  // Each line is 6 bytes, so the head comes to about 6 MB, or some 5,860 kB. Keeping it would by
  // itself exceed the growth of 4,096 kB allowed below.
  for (int i = 0; i < 1'000'000; ++i) manyLines += "a: b\r\n";
  manyLines += "\r\n";
  struct Case {
    const char* name;
    std::string head;
    const char* status;
  };
  const std::vector<Case> cases = {
      {"a million short header lines", manyLines, "HTTP/1.1 431 Request Header Fields Too Large"},
      {"one header line of 100 kB", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX: " + std::string(100'000, 'x') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"a request line of 100 kB", "GET /" + std::string(100'000, 'x') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
       "HTTP/1.1 414 URI Too Long"},
  };
  for (const Case& c : cases) {
    // Measured after the requests were built, so their own memory is already in the figure and
    // just the growth during the exchange counts.
    const long before = residentKilobytes();
    RawConnection peer(server->port());
    ASSERT_TRUE(peer.connected());
    // Sent from a thread of its own: the server may stop reading before the end.
    std::thread sender([&] { peer.send(c.head); });
    std::string answer = peer.receive();
    // Joined before the checks and before the connection goes out of scope: the thread uses both
    // the connection and the row, and destroying a thread that was not joined ends the process.
    sender.join();
    EXPECT_EQ(statusLine(answer), c.status) << c.name;
    EXPECT_LT(residentKilobytes() - before, 4096) << c.name << ": the server kept what it was sent";
  }
}

TEST(WebServerHostileTest, ARangeOfManyPartsGetsTheFileOnce) {
  auto server = startServer();
  ASSERT_TRUE(server);
  std::string ranges = "Range: bytes=0-1";
  // Adds 1-2, 2-3 and so on up to 799-800, making 800 overlapping ranges of two bytes each with
  // the first.
  for (int i = 1; i < 800; ++i) ranges += "," + std::to_string(i) + "-" + std::to_string(i + 1);
  std::string answer = askOnce(server->port(), request("GET", "/app.js", "127.0.0.1", ranges + "\r\n"));
  // A 200 rather than a 206 shows that the ranges were set aside and the file was sent whole.
  EXPECT_EQ(statusLine(answer), "HTTP/1.1 200 OK");
  std::string_view script;
  for (const WebPageFile& file : webPageFiles()) {
    if (std::string_view(file.path) == "/app.js") script = file.body;
  }
  EXPECT_EQ(body(answer).size(), script.size()) << "the answer is the file, once";
}

// A page of another site whose name was pointed at this machine must not read the picture.
TEST(WebServerHostileTest, OnlyRequestsForItsOwnNamesAreAnswered) {
  auto server = startServer();
  ASSERT_TRUE(server);
  // Puts the word "channels" into the picture, so a refused answer can be searched for it below.
  server->publish(R"({"channels":[]})");
  const std::string port = std::to_string(server->port());
  struct Case {
    std::string request;
    std::string status;
  };
  const std::vector<Case> cases = {
      {request("GET", "/state", "127.0.0.1:" + port), "HTTP/1.1 200 OK"},
      {request("GET", "/state", "localhost:" + port), "HTTP/1.1 200 OK"},
      {request("GET", "/state", "LOCALHOST."), "HTTP/1.1 200 OK"},
      {request("GET", "/state", "attacker.example:" + port), "HTTP/1.1 403 Forbidden"},
      {request("GET", "/", "127.0.0.1.attacker.example"), "HTTP/1.1 403 Forbidden"},
      {request("GET", "/events", "attacker.example"), "HTTP/1.1 403 Forbidden"},
      {request("GET", "/state", "127.0.0.1", "Origin: http://attacker.example\r\n"), "HTTP/1.1 403 Forbidden"},
      {request("GET", "/state", "127.0.0.1", "Origin: http://127.0.0.1:" + port + "\r\n"), "HTTP/1.1 200 OK"},
      {"GET /state HTTP/1.1\r\nConnection: close\r\n\r\n", "HTTP/1.1 400 Bad Request"},
  };
  for (const Case& c : cases) {
    std::string answer = askOnce(server->port(), c.request);
    EXPECT_EQ(statusLine(answer), c.status) << c.request;
    // The status alone would not show a leak, so the body of each refusal is searched for the
    // picture as well.
    if (c.status != "HTTP/1.1 200 OK") EXPECT_EQ(body(answer).find("channels"), std::string::npos) << c.request;
  }
}

// HEAD answers as GET would, without the body; the picture is never cached;
// a refused method names the ones served.
TEST(WebServerHostileTest, HeadAllowAndCaching) {
  auto server = startServer();
  ASSERT_TRUE(server);
  server->publish(R"({"channels":[{"channel":2}]})");
  const int port = server->port();
  std::string page = askOnce(port, request("GET", "/", "127.0.0.1"));
  std::string pageHead = askOnce(port, request("HEAD", "/", "127.0.0.1"));
  EXPECT_EQ(statusLine(pageHead), "HTTP/1.1 200 OK");
  EXPECT_EQ(headerOf(pageHead, "Content-Length"), std::to_string(body(page).size()));
  EXPECT_EQ(headerOf(pageHead, "Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(body(pageHead), "");

  std::string state = askOnce(port, request("GET", "/state", "127.0.0.1"));
  EXPECT_EQ(headerOf(state, "Cache-Control"), "no-store");
  // Nothing is published between the GET and this HEAD, so both describe the same picture and
  // their lengths can be compared.
  std::string stateHead = askOnce(port, request("HEAD", "/state", "127.0.0.1"));
  EXPECT_EQ(headerOf(stateHead, "Cache-Control"), "no-store");
  EXPECT_EQ(headerOf(stateHead, "Content-Length"), std::to_string(body(state).size()));
  EXPECT_EQ(body(stateHead), "");

  for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS", "PATCH"}) {
    // The explicit zero length makes these complete requests, so the refusal is about the method
    // and not about a missing length.
    std::string refused = askOnce(port, request(method, "/state", "127.0.0.1", "Content-Length: 0\r\n"));
    EXPECT_EQ(statusLine(refused), "HTTP/1.1 405 Method Not Allowed") << method;
    EXPECT_EQ(headerOf(refused, "Allow"), "GET, HEAD") << method;
  }
}

// Connections that each hold a stream, or that never finish their request,
// do not keep the page and the picture from anyone else.
TEST(WebServerHostileTest, ThePageAndTheStateAreServedPastManyStreamsAndSlowClients) {
  auto server = startServer();
  ASSERT_TRUE(server);
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 200; ++i) {
    auto stream = std::make_unique<RawConnection>(server->port());
    ASSERT_TRUE(stream->send(request("GET", "/events", "127.0.0.1")));
    // Waiting for the first event proves that this stream is really open before the next one
    // starts. It arrives although nothing was published.
    ASSERT_NE(stream->receive("data: ").find("data: "), std::string::npos) << "stream " << i;
    held.push_back(std::move(stream));
  }
  for (int i = 0; i < 50; ++i) {
    auto slow = std::make_unique<RawConnection>(server->port());
    // The last header line has no end, so the server keeps waiting for the rest of the head.
    ASSERT_TRUE(slow->send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "));
    // Kept in the same list so that the streams and the slow clients stay connected while the page
    // is fetched.
    held.push_back(std::move(slow));
  }
  httplib::Client client("127.0.0.1", server->port());
  // Five seconds without data turn a starved request into a failure instead of a hang.
  client.set_read_timeout(5, 0);
  for (const char* path : {"/", "/state", "/app.js"}) {
    auto answer = client.Get(path);
    // The result is empty when no answer came, so it is tested before its status is read.
    EXPECT_TRUE(answer && answer->status == 200) << path;
  }
}

// However its peers behave, the server goes at once and closes every connection.
TEST(WebServerHostileTest, ItGoesAtOnceWithStreamsAndSlowClientsConnected) {
  auto server = startServer();
  ASSERT_TRUE(server);
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 20; ++i) {
    held.push_back(std::make_unique<RawConnection>(server->port()));
    ASSERT_TRUE(held.back()->send(request("GET", "/events", "127.0.0.1")));
    // Waits for the first event, so the stream is being served when the server goes.
    held.back()->receive("data: ");
  }
  for (int i = 0; i < 50; ++i) {
    held.push_back(std::make_unique<RawConnection>(server->port()));
    // Breaks off inside a header name, which leaves the server with half a request at shutdown.
    ASSERT_TRUE(held.back()->send("GET /state HTTP/1.1\r\nHo"));
  }
  // A bound for a server that waits on its peers; going takes no time at all.
  auto gone = std::async(std::launch::async, [&] { server.reset(); });
  // The reset runs on another thread so that this wait can be bounded. The future from std::async
  // waits in its destructor, so after a failure here the test still lasts until the server is
  // gone.
  ASSERT_EQ(gone.wait_for(std::chrono::seconds(2)), std::future_status::ready) << "the server waited for its peers";
  for (auto& connection : held) {
    // Takes in what the server had sent before it went, because the close can be seen only behind
    // those bytes.
    connection->receive({}, 1000);
    EXPECT_TRUE(connection->closedByServer());
  }
}

}  // namespace
}  // namespace zembrix
