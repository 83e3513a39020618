// The rtl_tcp server stand-in (rtl_tcp_server.py) run on loopback for one test:
// it serves a cu8 file and logs the commands it is sent, one line each.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace zembrix::testing {

class RtlTcpStandIn {
 public:
  // extra: the script's options, e.g. {"--drop-after", "96000"}.
  RtlTcpStandIn(const std::string& file, const std::string& log, std::vector<std::string> extra = {}) : log_(log) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    std::vector<std::string> words = {"python3", std::string(ZEMBRIX_SOURCE_DIR) + "/tests/doubles/rtl_tcp_server.py",
                                      file, log};
    words.insert(words.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    int spawned = ::posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) pid_ = -1;
    // Its first line is the port it listens on.
    std::string line;
    char c = 0;
    while (pid_ > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    port_ = std::atoi(line.c_str());
  }
  ~RtlTcpStandIn() { stop(); }
  RtlTcpStandIn(const RtlTcpStandIn&) = delete;
  RtlTcpStandIn& operator=(const RtlTcpStandIn&) = delete;

  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  std::string log() const {
    std::ifstream file(log_);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

 private:
  std::string log_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace zembrix::testing
