// Sending one request to a web server (a call server's upload form), HTTP or
// HTTPS with the server's certificate and name checked, within a time bound
// and a bound on what is read back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zembrix {

struct HttpUrl {
  bool https = false;
  std::string host;
  int port = 0;
  std::string path;  // "/api/call-upload", with its query; "/" when the URL has none
  std::string origin() const;  // "https://host:port"
};

// "http[s]://host[:port][/path[?query]]"; none for anything else (user info, a fragment, no host).
std::optional<HttpUrl> parseHttpUrl(std::string_view text);

// One part of a multipart form: a field, or a file when fileName is set.
struct FormPart {
  std::string name;
  std::string content;
  std::string fileName;
  std::string contentType;
};

struct HttpClientOptions {
  std::int64_t timeoutMs = 10'000;  // to connect, and for each read and write
  std::string caFile;               // trusted certificates; empty: the system's
  std::size_t maxAnswerBytes = 64 * 1024;
};

struct HttpAnswer {
  int status = 0;     // 0: no answer
  std::string body;   // up to maxAnswerBytes
  std::string error;  // why there is no answer
};

HttpAnswer postForm(const HttpUrl& url, const std::vector<FormPart>& parts, const HttpClientOptions& options);
HttpAnswer putBody(const HttpUrl& url, const std::string& body, const std::string& contentType,
                   const HttpClientOptions& options);

// The multipart body with a boundary not found in any part; the boundary is set.
std::string multipartBody(const std::vector<FormPart>& parts, std::string& boundary);

}  // namespace zembrix
