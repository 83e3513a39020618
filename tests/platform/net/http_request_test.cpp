/*
 * Checks how the head of an HTTP request is read from the bytes received so far, and how form
 * fields are decoded. Reading a head ends in one of three states: complete, incomplete while more
 * bytes could still finish it, or refused with the HTTP status to answer. The tables hold one
 * input per rule, and the bounds are checked on unfinished heads too, so a sender cannot make the
 * reader collect bytes without end.
 */
#include "platform/net/http_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zembrix {
namespace {

using State = HttpHead::State;

TEST(HttpRequestTest, AHeadIsTakenWithinItsBounds) {
  // In the order the cases show: 64 bytes of request line, 100 bytes of headers, 4 headers. "GET
  // /" and 70 more characters make 75, past 64. The five short headers take 30 bytes, so it is
  // their number that refuses them.
  const HttpLimits limits{64, 100, 4};
  struct Case {
    const char* name;
    std::string received;
    State state;
    int status;
  };
  const std::vector<Case> cases = {
      {"a whole head", "GET /state HTTP/1.1\r\nHost: a\r\n\r\n", State::complete, 0},
      {"lines ended by LF alone", "GET / HTTP/1.0\nHost: a\n\n", State::complete, 0},
      {"half a request line", "GET /sta", State::incomplete, 0},
      {"half a header", "GET / HTTP/1.1\r\nHost: a\r\nAcc", State::incomplete, 0},
      {"no blank line yet", "GET / HTTP/1.1\r\nHost: a\r\n", State::incomplete, 0},
      {"a request line past its bound, unended", "GET /" + std::string(70, 'x'), State::refused, 414},
      {"a request line past its bound", "GET /" + std::string(70, 'x') + " HTTP/1.1\r\n\r\n", State::refused, 414},
      {"one header too many, before the head ends", "GET / HTTP/1.1\r\na: 1\r\nb: 2\r\nc: 3\r\nd: 4\r\ne: 5\r\n",
       State::refused, 431},
      {"headers past their bytes, unended", "GET / HTTP/1.1\r\nX: " + std::string(100, 'x'), State::refused, 431},
      {"a request line of two words", "GET /\r\n\r\n", State::refused, 400},
      {"an unknown version", "GET / HTTP/2.0\r\n\r\n", State::refused, 400},
      {"a header without a colon", "GET / HTTP/1.1\r\nHost a\r\n\r\n", State::refused, 400},
      {"a folded header line", "GET / HTTP/1.1\r\nHost: a\r\n b\r\n\r\n", State::refused, 400},
      {"a space before the colon", "GET / HTTP/1.1\r\nHost : a\r\n\r\n", State::refused, 400},
  };
  for (const Case& c : cases) {
    HttpHead head = readHttpHead(c.received, limits);
    EXPECT_EQ(head.state, c.state) << c.name;
    // The status stays 0 unless the head is refused.
    EXPECT_EQ(head.status, c.status) << c.name;
  }
}

TEST(HttpRequestTest, ItsPartsAndWhetherTheConnectionStaysOpen) {
  const std::string pipelined = "GET /state?x=1 HTTP/1.1\r\nHost:  127.0.0.1:8080 \r\nconnection: Close\r\n\r\nGET /";
  HttpHead head = readHttpHead(pipelined, HttpLimits{});
  ASSERT_EQ(head.state, State::complete);
  // The five characters of the next "GET /" stay outside the length, so a caller can go on reading
  // from there.
  EXPECT_EQ(head.length, pipelined.size() - 5) << "the next request is not part of this one";
  EXPECT_EQ(head.request.method, "GET");
  EXPECT_EQ(head.request.target, "/state?x=1");
  // Header names match in any case, and the spaces around the value are cut off.
  EXPECT_EQ(head.request.header("HOST"), "127.0.0.1:8080");
  EXPECT_FALSE(head.request.keepsAlive());

  struct Case {
    std::string version, connection;
    bool keepsAlive;
  };
  // Without a Connection header the version decides: 1.1 stays open, 1.0 closes.
  for (const Case& c : std::vector<Case>{{"HTTP/1.1", "", true},
                                         {"HTTP/1.1", "close", false},
                                         {"HTTP/1.0", "", false},
                                         {"HTTP/1.0", "Keep-Alive", true}}) {
    std::string text = "GET / " + c.version + "\r\n" + (c.connection.empty() ? "" : "Connection: " + c.connection + "\r\n") + "\r\n";
    EXPECT_EQ(readHttpHead(text, HttpLimits{}).request.keepsAlive(), c.keepsAlive) << text;
  }
}

}  // namespace
}  // namespace zembrix

namespace zembrix {
namespace {

TEST(HttpRequestTest, AFormsFieldsAreDecodedAndABrokenOneIsRefused) {
  // Hex digits count in either case (%3C, %2c), a plus is a space, a name without "=" gets an
  // empty value, and the empty piece in "&&" gives no field.
  std::optional<FormFields> fields = parseFormFields("action=edit&title=%3Cb%3E+Net%2c&empty=&bare&&x=%41");
  ASSERT_TRUE(fields);
  const FormFields expected = {{"action", "edit"}, {"title", "<b> Net,"}, {"empty", ""}, {"bare", ""}, {"x", "A"}};
  EXPECT_EQ(*fields, expected);
  // One bad piece refuses the whole form, as in "a=1&%=2", where the first field is good.
  for (const char* broken : {"a=%4", "a=%zz", "=value", "a=1&%=2", "a=%"}) EXPECT_FALSE(parseFormFields(broken)) << broken;
  // An empty body is a valid form without fields, not a refusal.
  EXPECT_EQ(parseFormFields(""), FormFields{});
}

}  // namespace
}  // namespace zembrix
