#include "platform/net/http_request.h"

#include <algorithm>
#include <cctype>

namespace zembrix {
namespace {

bool sameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

bool isToken(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  });
}

HttpHead refused(int status) {
  HttpHead head;
  head.state = HttpHead::State::refused;
  head.status = status;
  return head;
}

// "GET /state HTTP/1.1"
bool takeRequestLine(std::string_view line, HttpRequest& request) {
  std::size_t first = line.find(' ');
  std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
  if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos) return false;
  request.method = std::string(line.substr(0, first));
  request.target = std::string(line.substr(first + 1, second - first - 1));
  request.version = std::string(line.substr(second + 1));
  return isToken(request.method) && !request.target.empty() &&
         (request.version == "HTTP/1.1" || request.version == "HTTP/1.0");
}

}  // namespace

std::string_view HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (sameText(key, name)) return value;
  }
  return {};
}

bool HttpRequest::hasHeader(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& entry) { return sameText(entry.first, name); });
}

bool HttpRequest::keepsAlive() const {
  std::string_view connection = header("Connection");
  if (version == "HTTP/1.0") return sameText(connection, "keep-alive");
  return !sameText(connection, "close");
}

HttpHead readHttpHead(std::string_view received, const HttpLimits& limits) {
  std::size_t lineEnd = received.find('\n');
  if (lineEnd == std::string_view::npos) {
    return received.size() > limits.maxRequestLineBytes ? refused(414) : HttpHead{};
  }
  if (lineEnd > limits.maxRequestLineBytes) return refused(414);
  // The headers seen so far are held to the bounds before the head is whole.
  std::size_t headerBytes = 0;
  std::size_t headerCount = 0;
  std::size_t at = lineEnd + 1;
  std::size_t headEnd = std::string_view::npos;
  while (at < received.size()) {
    std::size_t end = received.find('\n', at);
    std::size_t length = (end == std::string_view::npos ? received.size() : end) - at;
    if (end != std::string_view::npos && (length == 0 || (length == 1 && received[at] == '\r'))) {
      headEnd = end + 1;
      break;
    }
    headerBytes += length + 1;
    headerCount += 1;
    if (headerBytes > limits.maxHeaderBytes || headerCount > limits.maxHeaderCount) return refused(431);
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  if (headEnd == std::string_view::npos) return {};

  HttpHead head;
  std::string_view requestLine = received.substr(0, lineEnd);
  if (!requestLine.empty() && requestLine.back() == '\r') requestLine.remove_suffix(1);
  if (!takeRequestLine(requestLine, head.request)) return refused(400);
  for (at = lineEnd + 1; at < headEnd;) {
    std::size_t end = received.find('\n', at);
    std::string_view line = received.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    std::size_t colon = line.find(':');
    // A folded line or a name with spaces is how requests get smuggled.
    if (colon == std::string_view::npos || !isToken(line.substr(0, colon))) return refused(400);
    head.request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trimmed(line.substr(colon + 1))));
  }
  head.state = HttpHead::State::complete;
  head.length = headEnd;
  return head;
}

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

}  // namespace

std::optional<std::string> percentDecoded(std::string_view text, bool plusIsSpace) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (plusIsSpace && text[i] == '+') {
      decoded += ' ';
    } else if (text[i] != '%') {
      decoded += text[i];
    } else {
      int high = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
      int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
      if (high < 0 || low < 0) return std::nullopt;
      decoded += static_cast<char>(high * 16 + low);
      i += 2;
    }
  }
  return decoded;
}

std::optional<FormFields> parseFormFields(std::string_view body) {
  FormFields fields;
  while (!body.empty()) {
    std::string_view pair = body.substr(0, body.find('&'));
    body.remove_prefix(std::min(body.size(), pair.size() + 1));
    if (pair.empty()) continue;
    std::size_t equals = pair.find('=');
    std::optional<std::string> name = percentDecoded(pair.substr(0, equals), true);
    std::optional<std::string> value =
        percentDecoded(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1), true);
    if (!name || !value || name->empty()) return std::nullopt;
    fields.emplace_back(std::move(*name), std::move(*value));
  }
  return fields;
}

}  // namespace zembrix
