#include "platform/devices/service_notify.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "doubles/scoped_environment.h"
#include "doubles/scripted_clock.h"

namespace zembrix {
namespace {

constexpr std::int64_t msNs = 1'000'000;

// A datagram socket where the service manager would listen, named by NOTIFY_SOCKET.
class ManagerSocket {
 public:
  ManagerSocket() {
    path_ = ::testing::TempDir() + "notify-" + std::to_string(::getpid());
    ::unlink(path_.c_str());
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~ManagerSocket() {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  bool bound() const { return bound_; }
  const std::string& path() const { return path_; }
  // Every datagram waiting, without waiting for more.
  std::vector<std::string> received() {
    std::vector<std::string> messages;
    char buffer[512];
    for (ssize_t got; (got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT)) >= 0;) messages.emplace_back(buffer, got);
    return messages;
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool bound_ = false;
};

using Messages = std::vector<std::string>;

// Ready once; a watchdog ping on the first pass and then once in every half
// interval, however many passes come between.
TEST(ServiceNotifierTest, TellsTheManagerItIsReadyAndPingsItsWatchdogAtHalfTheInterval) {
  ManagerSocket manager;
  ASSERT_TRUE(manager.bound());
  testing::ScopedEnvironment environment{
      {"NOTIFY_SOCKET", manager.path().c_str()}, {"WATCHDOG_USEC", "2000000"}, {"WATCHDOG_PID", nullptr}};
  testing::ScriptedClock clock;
  ServiceNotifier notifier(clock);
  EXPECT_EQ(notifier.watchdogIntervalNs(), 2000 * msNs);
  notifier.ready();
  notifier.alive();
  EXPECT_EQ(manager.received(), (Messages{"READY=1", "WATCHDOG=1"}));
  for (int pass = 0; pass < 99; ++pass) {
    clock.advance(10 * msNs);
    notifier.alive();
  }
  EXPECT_EQ(manager.received(), Messages{});
  clock.advance(10 * msNs);
  notifier.alive();
  notifier.stopping();
  EXPECT_EQ(manager.received(), (Messages{"WATCHDOG=1", "STOPPING=1"}));
}

// A manager that watches no interval gets no pings.
TEST(ServiceNotifierTest, NoWatchdogNoPings) {
  ManagerSocket manager;
  ASSERT_TRUE(manager.bound());
  testing::ScopedEnvironment environment{{"NOTIFY_SOCKET", manager.path().c_str()}, {"WATCHDOG_USEC", nullptr}};
  testing::ScriptedClock clock;
  ServiceNotifier notifier(clock);
  notifier.alive();
  notifier.ready();
  EXPECT_EQ(manager.received(), Messages{"READY=1"});
}

}  // namespace
}  // namespace zembrix
