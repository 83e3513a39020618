// The head of one HTTP/1.x request, taken apart within fixed bounds: a peer
// can make the server hold no more than the bounds, however much it sends.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zembrix {

struct HttpLimits {
  std::size_t maxRequestLineBytes = 2048;
  std::size_t maxHeaderBytes = 8192;  // every header line together
  std::size_t maxHeaderCount = 64;
};

struct HttpRequest {
  std::string method;
  std::string target;
  std::string version;  // "HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> headers;

  // The value of the first header of that name (any case); empty when none.
  std::string_view header(std::string_view name) const;
  bool hasHeader(std::string_view name) const;
  // The connection stays open for another request after the answer.
  bool keepsAlive() const;
};

struct HttpHead {
  enum class State { incomplete, complete, refused };
  State state = State::incomplete;
  HttpRequest request;
  std::size_t length = 0;  // bytes of the head, its blank line included, when complete
  int status = 0;          // the answer, when refused
};

// Looks at the bytes received so far on a connection.
HttpHead readHttpHead(std::string_view received, const HttpLimits& limits);

// "%2e%2E/a" -> "../a", and "+" -> " " in a form; none when an escape is broken.
std::optional<std::string> percentDecoded(std::string_view text, bool plusIsSpace = false);

// "name=value&other=a+b%2C": the fields of a form's body, decoded; none when
// an escape is broken or a name is empty.
using FormFields = std::vector<std::pair<std::string, std::string>>;
std::optional<FormFields> parseFormFields(std::string_view body);

}  // namespace zembrix
