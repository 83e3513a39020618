// The call servers a recorded call is sent to, each through its own
// documented upload form: rdio-scanner's call-upload API, OpenMHz's upload
// and Broadcastify Calls' two steps (the call is registered, then its audio
// is put to the address the server answers with).
#pragma once

#include <string>

#include "platform/net/http_client.h"
#include "record/recorded_call.h"

namespace zembrix {

enum class CallServerApi { rdioScanner, openMhz, broadcastify };

struct CallServer {
  CallServerApi api = CallServerApi::rdioScanner;
  std::string setting;  // the URL's setting, "TRACKRDIO": how the operator knows it
  HttpUrl url;
  std::string key;     // never in a message
  std::string system;  // the server's own ID or short name of the system
};

struct UploadOutcome {
  bool sent = false;
  bool lasting = false;  // the server refused the call itself: another try would be refused too
  std::string why;       // when not sent; never holds the key
};

// One try, waiting for the server within the options' bounds.
UploadOutcome uploadCall(const CallServer& server, const RecordedCall& call, const HttpClientOptions& options);

// The text with every copy of the key in it masked, for a server that says it back.
std::string withoutKey(std::string text, const std::string& key);

}  // namespace zembrix
