#include "platform/net/http_client.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <random>

namespace zembrix {
namespace {

bool hostCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
}

std::string randomBoundary() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  constexpr char digits[] = "0123456789abcdef";
  std::string boundary = "zembrix-";
  std::uint64_t bits = random();
  for (int i = 0; i < 16; ++i, bits >>= 4) boundary += digits[bits & 15];
  return boundary;
}

std::string errorText(httplib::Error error) {
  switch (error) {
    case httplib::Error::Connection: return "cannot connect";
    case httplib::Error::ConnectionTimeout: return "no connection within the time allowed";
    case httplib::Error::Read: return "the connection was closed or timed out before an answer";
    case httplib::Error::Write: return "the connection was closed while sending";
    case httplib::Error::SSLConnection: return "the TLS handshake failed";
    case httplib::Error::SSLLoadingCerts: return "the trusted certificates could not be read";
    case httplib::Error::SSLServerVerification: return "the server's certificate did not pass the checks";
    case httplib::Error::Canceled: return "the answer was too long";
    default: return httplib::to_string(error);
  }
}

HttpAnswer send(const HttpUrl& url, httplib::Request& request, const HttpClientOptions& options) {
  httplib::Client client(url.origin());
  const time_t seconds = static_cast<time_t>(options.timeoutMs / 1000);
  const time_t microseconds = static_cast<time_t>((options.timeoutMs % 1000) * 1000);
  client.set_connection_timeout(seconds, microseconds);
  client.set_read_timeout(seconds, microseconds);
  client.set_write_timeout(seconds, microseconds);
  client.set_keep_alive(false);
  client.set_follow_location(false);
  if (url.https) {
    client.enable_server_certificate_verification(true);
    if (!options.caFile.empty()) client.set_ca_cert_path(options.caFile);
  }
  HttpAnswer answer;
  request.content_receiver = [&](const char* data, std::size_t length, std::uint64_t, std::uint64_t) {
    if (answer.body.size() + length > options.maxAnswerBytes) return false;
    answer.body.append(data, length);
    return true;
  };
  httplib::Response response;
  httplib::Error error = httplib::Error::Success;
  if (!client.send(request, response, error)) {
    answer.body.clear();
    answer.error = errorText(error);
    return answer;
  }
  answer.status = response.status;
  return answer;
}

}  // namespace

std::string HttpUrl::origin() const { return (https ? "https://" : "http://") + host + ":" + std::to_string(port); }

std::optional<HttpUrl> parseHttpUrl(std::string_view text) {
  HttpUrl url;
  if (text.starts_with("https://")) {
    url.https = true;
    text.remove_prefix(8);
  } else if (text.starts_with("http://")) {
    text.remove_prefix(7);
  } else {
    return std::nullopt;
  }
  std::size_t slash = text.find('/');
  std::string_view authority = text.substr(0, slash);
  url.path = slash == std::string_view::npos ? "/" : std::string(text.substr(slash));
  if (url.path.find_first_of("# \t\r\n") != std::string::npos) return std::nullopt;
  std::size_t colon = authority.rfind(':');
  url.port = url.https ? 443 : 80;
  if (colon != std::string_view::npos) {
    std::string_view port = authority.substr(colon + 1);
    auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), url.port);
    if (port.empty() || error != std::errc() || end != port.data() + port.size() || url.port < 1 || url.port > 65535) {
      return std::nullopt;
    }
    authority = authority.substr(0, colon);
  }
  if (authority.empty() || !std::all_of(authority.begin(), authority.end(), hostCharacter)) return std::nullopt;
  url.host = std::string(authority);
  return url;
}

std::string multipartBody(const std::vector<FormPart>& parts, std::string& boundary) {
  auto inAnyPart = [&](const std::string& candidate) {
    return std::any_of(parts.begin(), parts.end(),
                       [&](const FormPart& part) { return part.content.find(candidate) != std::string::npos; });
  };
  do boundary = randomBoundary();
  while (inAnyPart(boundary));
  std::string body;
  for (const FormPart& part : parts) {
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + part.name + "\"";
    if (!part.fileName.empty()) body += "; filename=\"" + part.fileName + "\"";
    body += "\r\n";
    if (!part.contentType.empty()) body += "Content-Type: " + part.contentType + "\r\n";
    body += "\r\n" + part.content + "\r\n";
  }
  return body + "--" + boundary + "--\r\n";
}

HttpAnswer postForm(const HttpUrl& url, const std::vector<FormPart>& parts, const HttpClientOptions& options) {
  httplib::Request request;
  request.method = "POST";
  request.path = url.path;
  std::string boundary;
  request.body = multipartBody(parts, boundary);
  request.set_header("Content-Type", "multipart/form-data; boundary=" + boundary);
  return send(url, request, options);
}

HttpAnswer putBody(const HttpUrl& url, const std::string& body, const std::string& contentType,
                   const HttpClientOptions& options) {
  httplib::Request request;
  request.method = "PUT";
  request.path = url.path;
  request.body = body;
  request.set_header("Content-Type", contentType);
  return send(url, request, options);
}

}  // namespace zembrix
