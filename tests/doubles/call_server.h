// The call-server double (tests/doubles/call_server.py) as a test's own
// process on a free loopback port: rdio-scanner's, OpenMHz's and Broadcastify
// Calls' upload forms, answering by a script, and the requests it took.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/common/json_value.h"

extern char** environ;

namespace zembrix::testing {

class CallServerDouble {
 public:
  static constexpr const char* python = "/usr/bin/python3";

  // answers: "200", "500" or "drop" each, comma-separated; the last repeats.
  CallServerDouble(const std::string& folder, const std::string& key, const std::string& system,
                   const std::string& answers, const std::string& certFile = "", const std::string& keyFile = "")
      : log_(folder + "/call-server.log") {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string script = std::string(ZEMBRIX_SOURCE_DIR) + "/tests/doubles/call_server.py";
    std::vector<std::string> words{python, script, log_, key, system, answers};
    if (!certFile.empty()) words.insert(words.end(), {certFile, keyFile});
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, python, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    readPort(out[0]);
    ::close(out[0]);
  }
  ~CallServerDouble() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  CallServerDouble(const CallServerDouble&) = delete;
  CallServerDouble& operator=(const CallServerDouble&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path = "") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  // Each request taken, oldest first: {"api", "path", "fields", "wrong", "answer"}.
  std::vector<JsonValue> requests() const {
    std::vector<JsonValue> taken;
    std::ifstream file(log_);
    for (std::string line; std::getline(file, line);) {
      if (std::optional<JsonValue> request = parseJson(line, 32)) taken.push_back(std::move(*request));
    }
    return taken;
  }

 private:
  // "port N", bounded so a double that does not start fails the test instead of hanging it.
  void readPort(int descriptor) {
    std::string said;
    char buffer[256];
    while (said.find('\n') == std::string::npos) {
      pollfd ready{descriptor, POLLIN, 0};
      if (::poll(&ready, 1, 10'000) <= 0) return;
      ssize_t got = ::read(descriptor, buffer, sizeof buffer);
      if (got <= 0) return;
      said.append(buffer, static_cast<std::size_t>(got));
    }
    if (said.starts_with("port ")) port_ = std::stoi(said.substr(5));
  }

  std::string log_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace zembrix::testing
