/*
 * Checks the queued line writer on its own, then the outputs opened from a target string: a file,
 * standard output or a UDP address. The queue tests swap the destination for a callback and
 * compare the collected lines only after the writer's scope has closed, because destroying the
 * writer is what ends delivery. The output tests use real targets: the file is read back once its
 * writer is gone, while datagrams are read from a loopback socket with the writer still open.
 */
#include "platform/line_output.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "doubles/ids_test_files.h"

namespace zembrix {
namespace {

// A reader that takes what is queued once and then hangs until the test lets it go.
class StuckReader {
 public:
  // The callback keeps a pointer to this reader, so the reader has to be declared before the
  // writer that calls it and outlive it.
  QueuedLineWriter::Deliver deliver() {
    return [this](const std::vector<std::string>& lines) {
      std::unique_lock lock(mutex_);
      taken_.insert(taken_.end(), lines.begin(), lines.end());
      changed_.notify_all();
      // Waiting gives up mutex_, so the test can still call the other methods. released_ never
      // goes back to false, so later batches pass straight through.
      changed_.wait(lock, [this] { return released_; });
    };
  }
  void waitForFirstLine() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !taken_.empty(); });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  std::vector<std::string> taken() {
    std::lock_guard lock(mutex_);
    return taken_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> taken_;
  bool released_ = false;
};

TEST(QueuedLineWriterTest, AStuckReaderFillsTheQueueAndLaterLinesAreDroppedAndCounted) {
  constexpr std::size_t capacity = 8;
  StuckReader reader;
  std::vector<std::string> written;
  {
    QueuedLineWriter writer(reader.deliver(), capacity);
    ASSERT_TRUE(writer.write("line 0"));
    reader.waitForFirstLine();
    // Every write returns at once although the reader takes nothing more.
    int accepted = 0;
    for (int i = 1; i <= 20; ++i) accepted += writer.write("line " + std::to_string(i)) ? 1 : 0;
    EXPECT_EQ(accepted, static_cast<int>(capacity));
    EXPECT_EQ(writer.dropped(), 20 - capacity);
    reader.release();
  }
  // What was queued arrives in order once the reader moves again: the first
  // line and the capacity's worth after it.
  std::vector<std::string> expected;
  for (std::size_t i = 0; i <= capacity; ++i) expected.push_back("line " + std::to_string(i));
  EXPECT_EQ(reader.taken(), expected);
}

TEST(QueuedLineWriterTest, WaitingWhenFullLosesNothing) {
  std::vector<std::string> taken;
  {
    // With room for 4 lines and 1000 writes, write() has to block until the callback makes room.
    // The vector needs no lock because the test reads it only after this scope ends.
    QueuedLineWriter writer(
        [&taken](const std::vector<std::string>& lines) { taken.insert(taken.end(), lines.begin(), lines.end()); }, 4,
        QueuedLineWriter::WhenFull::wait);
    for (int i = 0; i < 1000; ++i) EXPECT_TRUE(writer.write(std::to_string(i)));
    EXPECT_EQ(writer.dropped(), 0u);
  }
  ASSERT_EQ(taken.size(), 1000u);
  EXPECT_EQ(taken.back(), "999");
}

TEST(LineOutputTest, AFileIsAppendedOneLinePerWrite) {
  testing::IdsTempDir dir;
  dir.write("events.jsonl", "{\"earlier\":1}\n");
  {
    LineOutputOpened opened = openLineOutput(dir.file("events.jsonl"), false);
    // A failed open leaves writer null, so the test must stop here before using it.
    ASSERT_EQ(opened.error, "");
    opened.writer->write("{\"a\":1}");
    opened.writer->write("{\"b\":2}");
  }
  EXPECT_EQ(dir.read("events.jsonl"), "{\"earlier\":1}\n{\"a\":1}\n{\"b\":2}\n");
}

TEST(LineOutputTest, BadTargetsAreRefusedNamingTheSettingAndWhy) {
  struct Case {
    std::string target;
    bool audioOnStandardInput;
    std::string errorStart;
  };
  const std::vector<Case> cases{
      {"-", true,
       "TRACKEVENTS: \"-\" (standard output) cannot be used while the audio comes from standard input "
       "(TRACKSLICERAUDIO=-)"},
      {"udp:127.0.0.1:70000", false, "TRACKEVENTS: \"udp:127.0.0.1:70000\" should be udp:host:port"},
      {"udp:127.0.0.1", false, "TRACKEVENTS: \"udp:127.0.0.1\" should be udp:host:port"},
      {"/nonexistent-folder/events.jsonl", false,
       "TRACKEVENTS: cannot append to /nonexistent-folder/events.jsonl: No such file or directory"},
      {"", false, "TRACKEVENTS: no file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    LineOutputOpened opened = openLineOutput(c.target, c.audioOnStandardInput);
    EXPECT_EQ(opened.writer, nullptr);
    // Only the start is compared, so an error may go on with more detail. substr clamps the
    // length, so a shorter message fails the comparison instead of throwing.
    EXPECT_EQ(opened.error.substr(0, c.errorStart.size()), c.errorStart) << opened.error;
  }
  // The same target is accepted once the audio comes from elsewhere, so the refusal above depends
  // on the flag.
  EXPECT_NE(openLineOutput("-", false).writer, nullptr);
}

// A UDP socket on 127.0.0.1 that the test reads with a generous guard.
class LoopbackDatagrams {
 public:
  static constexpr int guardMs = 10'000;
  LoopbackDatagrams() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // The port stays zero, so the kernel picks a free one at bind; getsockname then reads it back
    // for port().
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~LoopbackDatagrams() { ::close(fd_); }
  std::uint16_t port() const { return port_; }
  // The next datagram, or "" when none came within the guard.
  std::string next() {
    pollfd ready{fd_, POLLIN, 0};
    // poll returns 0 on timeout and -1 on error; both end as "". It returns as soon as a datagram
    // arrives, so only a failing run waits the full guard.
    if (::poll(&ready, 1, guardMs) != 1) return "";
    char buffer[2048];
    ssize_t size = ::recv(fd_, buffer, sizeof buffer, 0);
    return size > 0 ? std::string(buffer, static_cast<std::size_t>(size)) : "";
  }

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

TEST(LineOutputTest, UdpSendsOneDatagramPerLine) {
  LoopbackDatagrams receiver;
  // The receiver is already bound, so datagrams sent before next() is called wait in its socket
  // buffer. The expected texts have no newline, unlike lines in a file.
  LineOutputOpened opened = openLineOutput("udp:127.0.0.1:" + std::to_string(receiver.port()), false);
  ASSERT_EQ(opened.error, "");
  opened.writer->write("{\"event\":\"call_start\"}");
  opened.writer->write("{\"event\":\"call_end\"}");
  EXPECT_EQ(receiver.next(), "{\"event\":\"call_start\"}");
  EXPECT_EQ(receiver.next(), "{\"event\":\"call_end\"}");
}

}  // namespace
}  // namespace zembrix
