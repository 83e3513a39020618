// Debian's MQTT broker as a test's own process: on a free loopback port with
// a config file of its own, killed, stopped and started again at will. Every
// wait is on what the broker prints, bounded only to fail instead of hang.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "doubles/free_loopback_port.h"

extern char** environ;

namespace zembrix::testing {

class MosquittoBroker {
 public:
  static constexpr const char* program = "/usr/sbin/mosquitto";
  static constexpr int startTimeoutMs = 20000;

  static bool available() { return ::access(program, X_OK) == 0; }

  // With a user, anonymous clients are refused and that user's password is wanted.
  explicit MosquittoBroker(const std::string& user = "", const std::string& password = "")
      : port_(freeLoopbackPort()) {
    char pattern[] = "/tmp/zembrix-broker-XXXXXX";
    folder_ = ::mkdtemp(pattern);
    // The broker started as root reads its files as its own user.
    ::chmod(folder_.c_str(), 0755);
    std::ofstream config(folder_ / "mosquitto.conf");
    config << "listener " << port_ << " 127.0.0.1\npersistence false\nlog_dest stderr\n";
    // A reader slower than the publisher (a sanitized build) loses nothing on the broker's side.
    config << "max_queued_messages 0\n";
    if (user.empty()) {
      config << "allow_anonymous true\n";
    } else {
      writePasswordFile(user, password);
      config << "allow_anonymous false\npassword_file " << (folder_ / "passwords").string() << "\n";
    }
  }
  ~MosquittoBroker() {
    kill();
    std::filesystem::remove_all(folder_);
  }
  MosquittoBroker(const MosquittoBroker&) = delete;
  MosquittoBroker& operator=(const MosquittoBroker&) = delete;

  std::uint16_t port() const { return port_; }
  std::uint16_t tlsPort() const { return tlsPort_; }

  // A second listener that speaks only TLS, with a certificate for localhost
  // and 127.0.0.1 signed by a CA of the broker's own (caFile()). Before start().
  bool listenWithTls() {
    const std::string folder = folder_.string();
    if (!makeCa(folder + "/ca") || !makeCa(folder + "/other-ca")) return false;
    const std::string make =
        "cd '" + folder + "' && openssl req -newkey rsa:2048 -nodes -keyout server.key -subj /CN=localhost "
        "-out server.csr 2>/dev/null && printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\n' >san.ext && "
        "openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -extfile san.ext "
        "-out server.crt 2>/dev/null && chmod 644 server.key";
    if (std::system(make.c_str()) != 0) return false;
    tlsPort_ = freeLoopbackPort();
    std::ofstream config(folder_ / "mosquitto.conf", std::ios::app);
    config << "listener " << tlsPort_ << " 127.0.0.1\ncafile " << folder << "/ca.crt\ncertfile " << folder
           << "/server.crt\nkeyfile " << folder << "/server.key\n";
    return true;
  }
  std::string caFile() const { return (folder_ / "ca.crt").string(); }
  // A CA that signed nothing the broker holds.
  std::string otherCaFile() const { return (folder_ / "other-ca.crt").string(); }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  // True once the broker says it is running (it listens by then).
  bool start() {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    std::string configPath = (folder_ / "mosquitto.conf").string();
    char* argv[] = {const_cast<char*>(program), const_cast<char*>("-c"), configPath.data(), nullptr};
    int spawned = ::posix_spawn(&pid_, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
      ::close(out[0]);
      pid_ = -1;
      return false;
    }
    std::size_t from = 0;
    {
      std::lock_guard lock(mutex_);
      from = log_.size();
      readerEnded_ = false;
    }
    reader_ = std::thread([this, fd = out[0]] { readLog(fd); });
    return waitForLog(" running", from);
  }

  // SIGKILL: the broker's sockets close at once, as when it crashes.
  void kill() {
    if (pid_ < 0) return;
    sendSignal(SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    if (reader_.joinable()) reader_.join();
  }
  // A broker that hangs: its connections stay open, nothing is read from them.
  void pause() { sendSignal(SIGSTOP); }
  void resume() { sendSignal(SIGCONT); }

  std::string log() {
    std::lock_guard lock(mutex_);
    return log_;
  }

 private:
  // Only to our own broker: a pid of -1 would reach every process.
  void sendSignal(int number) {
    if (pid_ > 0) ::kill(pid_, number);
  }

  static bool makeCa(const std::string& stem) {
    const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=zembrix-test-ca -keyout '" +
                             stem + ".key' -out '" + stem + ".crt' 2>/dev/null";
    return std::system(make.c_str()) == 0;
  }

  void writePasswordFile(const std::string& user, const std::string& password) {
    std::string file = (folder_ / "passwords").string();
    std::ofstream(file).close();
    std::string command = "/usr/bin/mosquitto_passwd -b '" + file + "' '" + user + "' '" + password + "'";
    if (std::system(command.c_str()) != 0) file.clear();
    ::chmod(file.c_str(), 0644);
  }

  bool waitForLog(const std::string& text, std::size_t from) {
    std::unique_lock lock(mutex_);
    return grew_.wait_for(lock, std::chrono::milliseconds(startTimeoutMs),
                          [&] { return log_.find(text, from) != std::string::npos || readerEnded_; }) &&
           log_.find(text, from) != std::string::npos;
  }

  void readLog(int fd) {
    char buffer[4096];
    ssize_t count;
    while ((count = ::read(fd, buffer, sizeof buffer)) > 0) {
      std::lock_guard lock(mutex_);
      log_.append(buffer, static_cast<std::size_t>(count));
      grew_.notify_all();
    }
    ::close(fd);
    std::lock_guard lock(mutex_);
    readerEnded_ = true;
    grew_.notify_all();
  }

  std::uint16_t port_;
  std::uint16_t tlsPort_ = 0;
  std::filesystem::path folder_;
  pid_t pid_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable grew_;
  std::string log_;
  bool readerEnded_ = false;
};

}  // namespace zembrix::testing
