#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace zembrix::testing {

// Safety net for reading the master side; a passing test never waits this long.
constexpr int readSafetyLimitMs = 5000;

// A pseudo-terminal: the line under test opens the slave, the test reads the master.
class PseudoTerminal {
 public:
  using Bytes = std::vector<std::uint8_t>;

  PseudoTerminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) == 0) path_ = name;
    spoilSlaveSettings();
  }
  ~PseudoTerminal() { closeMaster(); }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool ready() const { return master_ >= 0 && !path_.empty(); }
  const std::string& path() const { return path_; }
  void closeMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }
  termios slaveSettings() const {
    termios settings{};
    ::tcgetattr(master_, &settings);  // on a master this reads the slave's settings
    return settings;
  }
  // Settings a tty may be left with, each of which would disturb the line.
  void spoilSlaveSettings() {
    termios settings = slaveSettings();
    settings.c_cflag = (settings.c_cflag & ~CLOCAL) | HUPCL | CRTSCTS;
    settings.c_iflag |= IXON | IXOFF | ICRNL;
    settings.c_lflag |= ICANON | ECHO | ISIG;
    settings.c_oflag |= OPOST | ONLCR;
    ::tcsetattr(master_, TCSANOW, &settings);
  }
  speed_t slaveSpeed() const {
    termios settings = slaveSettings();
    return ::cfgetospeed(&settings);
  }
  // Whatever arrived, waiting only while nothing is there (up to the safety limit).
  Bytes readSome() {
    pollfd readable{master_, POLLIN, 0};
    if (::poll(&readable, 1, readSafetyLimitMs) <= 0) return {};
    Bytes chunk(65536);
    ssize_t got = ::read(master_, chunk.data(), chunk.size());
    chunk.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return chunk;
  }
  Bytes readSomeAtOnce() {
    Bytes chunk(65536);
    ssize_t got = ::read(master_, chunk.data(), chunk.size());
    chunk.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return chunk;
  }
  Bytes read(std::size_t count) {
    Bytes all;
    while (all.size() < count) {
      Bytes chunk = readSome();
      if (chunk.empty()) break;
      all.insert(all.end(), chunk.begin(), chunk.end());
    }
    return all;
  }

 private:
  int master_ = -1;
  std::string path_;
};

}  // namespace zembrix::testing
