/*
 * Tests the line writer at two levels: its bounded queue with delivery functions made up here, and
 * the targets openLineOutput accepts, which are files, FIFOs, devices, standard output and UDP. A
 * line passes from write() through the queue to a delivery that runs on the writer's own thread,
 * so the tests wait for an effect before they take the next step. Throughout, a line that does not
 * go out must show up in dropped(), and a lasting failure must be told once rather than per line.
 * Finishing or destroying the writer comes before a test reads its final result.
 */
#include "platform/net/line_output.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "doubles/ids_test_files.h"
#include "doubles/small_tmpfs.h"

namespace zembrix {
namespace {

// A reader that takes what is queued once and then hangs until the test lets it go.
class StuckReader {
 public:
  // The function returned keeps a pointer to this reader, so the reader must outlive the writer
  // that calls it.
  QueuedLineWriter::Deliver deliver() {
    return [this](const std::vector<std::string>& lines) {
      std::unique_lock lock(mutex_);
      taken_.insert(taken_.end(), lines.begin(), lines.end());
      changed_.notify_all();
      // Waiting gives up the mutex, so the test can call taken() and release() while the delivery
      // hangs here.
      changed_.wait(lock, [this] { return released_; });
      return std::size_t{0};
    };
  }
  // Returns once the first line has left the queue for the reader. Without this wait that line
  // could still hold a place in the queue, and the number of lines accepted afterwards would vary
  // from run to run.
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
  // Stays true once set, so deliveries after the release no longer hang.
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
    // This must come before the writer goes out of scope, since its thread is still held in the
    // delivery and the lines in the queue have yet to go out.
    reader.release();
  }
  // What was queued arrives in order once the reader moves again: the first
  // line and the capacity's worth after it.
  std::vector<std::string> expected;
  for (std::size_t i = 0; i <= capacity; ++i) expected.push_back("line " + std::to_string(i));
  EXPECT_EQ(reader.taken(), expected);
}

TEST(QueuedLineWriterTest, WaitingWhenFullLosesNothing) {
  // Filled from the writer's thread without a lock, so the test looks at it only after the writer
  // is destroyed.
  std::vector<std::string> taken;
  {
    QueuedLineWriter writer(
        [&taken](const std::vector<std::string>& lines) {
          taken.insert(taken.end(), lines.begin(), lines.end());
          return std::size_t{0};
        },
        4,
        QueuedLineWriter::WhenFull::wait);
    // A thousand lines through a queue of four: write() has to wait for room here instead of
    // returning false.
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
    LineOutputOpened opened = openLineOutput(dir.file("events.jsonl"));
    ASSERT_EQ(opened.error, "");
    opened.writer->write("{\"a\":1}");
    opened.writer->write("{\"b\":2}");
  }
  // The writer is gone by now, so both lines are in the file. The line that was there before shows
  // that opening appends and does not truncate.
  EXPECT_EQ(dir.read("events.jsonl"), "{\"earlier\":1}\n{\"a\":1}\n{\"b\":2}\n");
}

TEST(LineOutputTest, BadTargetsAreRefusedNamingTheSettingAndWhy) {
  struct Case {
    std::string target;
    bool audioOnStandardInput;
    bool screenOnStandardOutput;
    std::string errorStart;
  };
  // The same "-" is refused for two different reasons, depending on which standard stream is
  // already in use. Port 70000 is a number but lies above 65535, the highest port there is.
  const std::vector<Case> cases{
      {"-", true, false,
       "TRACKEVENTS: \"-\" (standard output) cannot be used while the audio comes from standard input "
       "(TRACKSLICERAUDIO=-)"},
      {"-", false, true,
       "TRACKEVENTS: \"-\" (standard output) cannot be used while the screen is shown there"},
      {"udp:127.0.0.1:70000", false, false, "TRACKEVENTS: \"udp:127.0.0.1:70000\" should be udp:host:port"},
      {"udp:127.0.0.1", false, false, "TRACKEVENTS: \"udp:127.0.0.1\" should be udp:host:port"},
      {"/nonexistent-folder/events.jsonl", false, false,
       "TRACKEVENTS: cannot append to /nonexistent-folder/events.jsonl: No such file or directory"},
      {"", false, false, "TRACKEVENTS: no file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    LineOutputOptions options;
    options.audioOnStandardInput = c.audioOnStandardInput;
    options.screenOnStandardOutput = c.screenOnStandardOutput;
    LineOutputOpened opened = openLineOutput(c.target, options);
    EXPECT_EQ(opened.writer, nullptr);
    // Only the start is compared, so a message may go on with further advice.
    EXPECT_EQ(opened.error.substr(0, c.errorStart.size()), c.errorStart) << opened.error;
  }
  // With the default options neither standard stream is claimed, so "-" is a good target.
  EXPECT_NE(openLineOutput("-").writer, nullptr);
}

// What other threads bring about, waited for with a guard against a hang.
template <class Condition>
bool eventually(Condition condition) {
  // A thousand rounds of 10 ms give a condition about ten seconds. It returns as soon as the
  // condition holds, so the long limit costs time only when a test fails.
  for (int i = 0; i < 1000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

// A FIFO in a temporary folder, with a reader end the test opens, reads and closes.
class Fifo {
 public:
  explicit Fifo(const std::string& path) : path_(path) { ::mkfifo(path.c_str(), 0600); }
  ~Fifo() { closeReader(); }
  const std::string& path() const { return path_; }
  // O_NONBLOCK lets the open return although no writer has the FIFO open, and makes later reads
  // return at once when the pipe is empty.
  void openReader() { reader_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }
  void closeReader() {
    if (reader_ >= 0) ::close(reader_);
    // With -1 here a second close does nothing and read() returns what it already has.
    reader_ = -1;
  }
  // Appends what has come so far to read().
  const std::string& read() {
    // Reading stops at an empty pipe (an error) as well as at a missing writer (0). The text
    // gathers over the life of the object, so tests compare against all that ever came, not just
    // the latest piece.
    char buffer[65536];
    ssize_t got;
    while (reader_ >= 0 && (got = ::read(reader_, buffer, sizeof buffer)) > 0) read_.append(buffer, static_cast<std::size_t>(got));
    return read_;
  }

 private:
  std::string path_;
  int reader_ = -1;
  std::string read_;
};

// Counts the notices that contain the part; one that contains it twice still counts once.
std::size_t countOf(const std::vector<std::string>& notices, const std::string& part) {
  return static_cast<std::size_t>(std::count_if(notices.begin(), notices.end(), [&](const std::string& notice) {
    return notice.find(part) != std::string::npos;
  }));
}

TEST(LineOutputTest, AFifoWhoseReaderWentAwayDropsCountsAndSaysSoOnce) {
  testing::IdsTempDir dir;
  Fifo fifo(dir.file("events.fifo"));
  fifo.openReader();
  LineOutputOpened opened = openLineOutput(fifo.path());
  ASSERT_EQ(opened.error, "");
  QueuedLineWriter& writer = *opened.writer;
  writer.write("{\"a\":1}");
  // The line must be read before the reader closes, or it would be lost with the pipe and upset
  // the drop counts below.
  ASSERT_TRUE(eventually([&] { return fifo.read() == "{\"a\":1}\n"; }));
  fifo.closeReader();
  // The process is still here after each write: the broken pipe ends only the write.
  writer.write("{\"b\":2}");
  // Waiting for the count between the writes makes them fail one after the other, so the single
  // notice below really stands for two failures.
  ASSERT_TRUE(eventually([&] { return writer.dropped() == 1; }));
  writer.write("{\"c\":3}");
  ASSERT_TRUE(eventually([&] { return writer.dropped() == 2; }));
  std::vector<std::string> notices = writer.notices().take();
  EXPECT_EQ(countOf(notices, "TRACKEVENTS: writing to " + fifo.path() + " failed: the reader went away"), 1u)
      << ::testing::PrintToString(notices);
  EXPECT_EQ(notices.size(), 1u);
  // The trouble is a state, not a message: it is still set after the notices have been taken.
  EXPECT_NE(writer.notices().trouble(), "");
}

TEST(LineOutputTest, AFifoWithoutAReaderIsOpenedAtOnceAndWrittenOnceOneComes) {
  testing::IdsTempDir dir;
  Fifo fifo(dir.file("events.fifo"));
  // Opened on another thread because opening a FIFO for writing normally blocks until a reader
  // comes. The future from std::async also waits in its destructor, so a blocked open has to be
  // let go before the test can return.
  auto opening = std::async(std::launch::async, [&] { return openLineOutput(fifo.path()); });
  if (opening.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    fifo.openReader();  // lets the blocked open go, so the test can end
    FAIL() << "opening a FIFO without a reader waits for one";
  }
  LineOutputOpened opened = opening.get();
  ASSERT_EQ(opened.error, "");
  QueuedLineWriter& writer = *opened.writer;
  writer.write("{\"lost\":1}");
  // The first line must be given up before the reader opens, or it might still arrive and the
  // reader would not see "found" alone.
  ASSERT_TRUE(eventually([&] { return writer.dropped() == 1; }));
  fifo.openReader();
  writer.write("{\"found\":1}");
  ASSERT_TRUE(eventually([&] { return fifo.read() == "{\"found\":1}\n"; })) << fifo.read();
  // The writer's thread tells of the write once it is done, which may be after the reader has the line.
  std::vector<std::string> notices;
  const std::string again = "writing to " + fifo.path() + " again";
  // Notices are gathered over all rounds, since the one about the missing reader may come in an
  // earlier round than the one that ends the wait. The expectations below judge the outcome, so
  // the result is not checked here.
  eventually([&] {
    for (std::string& notice : writer.notices().take()) notices.push_back(std::move(notice));
    return countOf(notices, again) > 0;
  });
  EXPECT_EQ(countOf(notices, "no reader on " + fifo.path() + " yet"), 1u) << ::testing::PrintToString(notices);
  EXPECT_EQ(countOf(notices, again), 1u) << ::testing::PrintToString(notices);
}

// A reader that is there but takes nothing (a stopped process): the end waits
// the flush time, and what did not go out is counted.
TEST(LineOutputTest, AtTheEndAReaderThatTakesNothingIsWaitedForOnlyTheFlushTime) {
  testing::IdsTempDir dir;
  Fifo fifo(dir.file("events.fifo"));
  fifo.openReader();
  LineOutputOptions options;
  options.flushTime = std::chrono::milliseconds(100);
  LineOutputOpened opened = openLineOutput(fifo.path(), options);
  ASSERT_EQ(opened.error, "");
  QueuedLineWriter& writer = *opened.writer;
  constexpr int lines = 3000;  // far more than a pipe holds
  // With its newline a line takes 100 bytes, so 300,000 bytes meet a pipe that holds 65,536 by
  // default on Linux.
  for (int i = 0; i < lines; ++i) writer.write(std::string(99, 'x'));
  // finish() runs on another thread so that the test can notice if it hangs, and then drain the
  // FIFO until it returns.
  auto finishing = std::async(std::launch::async, [&] { writer.finish(); });
  if (finishing.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    while (finishing.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) fifo.read();
    FAIL() << "the end waited for the reader";
  }
  // The pipe is first read after finish() has returned, so the reader took nothing during the
  // flush time. Counting newlines leaves out a line that was cut short.
  std::size_t delivered = static_cast<std::size_t>(std::count(fifo.read().begin(), fifo.read().end(), '\n'));
  EXPECT_GT(writer.dropped(), 0u);
  // No line may go missing from both counts or appear in both.
  EXPECT_EQ(delivered + writer.dropped(), static_cast<std::size_t>(lines));
}

TEST(LineOutputTest, WritesThatFailAreCountedAndSaidOnce) {
  // On Linux /dev/full can be opened for writing, but writes to it fail as on a full disk.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  LineOutputOpened opened = openLineOutput("/dev/full");
  ASSERT_EQ(opened.error, "");
  QueuedLineWriter& writer = *opened.writer;
  for (std::uint64_t batch = 1; batch <= 3; ++batch) {
    writer.write("{\"n\":" + std::to_string(batch) + "}");
    // Waiting for each drop keeps the three lines in separate deliveries, so three failures in a
    // row must still give one notice.
    ASSERT_TRUE(eventually([&] { return writer.dropped() == batch; })) << writer.dropped();
  }
  std::vector<std::string> notices = writer.notices().take();
  EXPECT_EQ(notices, std::vector<std::string>{"TRACKEVENTS: writing to /dev/full failed: No space left on device; "
                                              "events are dropped and counted"});
  // The trouble is the bare reason, without the setting's name and the remark about dropped events
  // that the notice carries.
  EXPECT_EQ(writer.notices().trouble(), "writing to /dev/full failed: No space left on device");
}

// On a full disk a write can stop inside a line; the next line still starts
// a line of its own.
TEST(LineOutputTest, ALineTornByAFullDiskIsEndedBeforeTheNextOne) {
  testing::IdsTempDir dir;
  testing::SmallTmpfs small(dir.file("small"));
  if (!small.mounted()) GTEST_SKIP() << small.error();
  std::string events = small.file("events.jsonl");
  {
    LineOutputOpened opened = openLineOutput(events);
    ASSERT_EQ(opened.error, "");
    QueuedLineWriter& writer = *opened.writer;
    writer.write("first");
    // Six bytes are "first" and its newline. The file must have its first page before the disk is
    // filled, as the lines that follow use up the rest of that page.
    ASSERT_TRUE(eventually([&] { return std::filesystem::file_size(events) == 6; }));
    small.fill();
    // If the page is 4096 bytes, the 6 bytes of "first" and 40 whole lines leave 90, so the next
    // line is cut after 90 of its 100 bytes.
    constexpr int lines = 50;  // of 100 bytes each, more than the page holds
    for (int i = 0; i < lines; ++i) writer.write(std::string(99, 'x'));
    // Room is made only after a drop, which shows that the full disk was really hit.
    ASSERT_TRUE(eventually([&] { return writer.dropped() > 0; }));
    small.makeRoom();
    writer.write("after");
    writer.finish();
    std::vector<std::string> fileLines;
    std::istringstream text(dir.read("small/events.jsonl"));
    for (std::string line; std::getline(text, line);) fileLines.push_back(line);
    ASSERT_GE(fileLines.size(), 3u);
    EXPECT_EQ(fileLines.front(), "first");
    EXPECT_EQ(fileLines.back(), "after");
    std::size_t whole = 0, torn = 0;
    // Leaves out "first" and "after". What lies between must be nothing but x, so a torn line
    // cannot have run into other text, and its shorter length tells it from a whole one.
    for (std::size_t i = 1; i + 1 < fileLines.size(); ++i) {
      EXPECT_EQ(fileLines[i].find_first_not_of('x'), std::string::npos) << "line " << i << ": " << fileLines[i];
      (fileLines[i].size() == 99 ? whole : torn) += 1;
    }
    EXPECT_EQ(torn, 1u);
    // The torn line counts as dropped although part of it is in the file: 40 whole lines out of 50
    // would mean 10 dropped.
    EXPECT_EQ(writer.dropped(), lines - whole);
  }
}

TEST(LineOutputTest, AFileMovedAwayIsOpenedAgainUnderItsName) {
  testing::IdsTempDir dir;
  LineOutputOpened opened = openLineOutput(dir.file("events.jsonl"));
  ASSERT_EQ(opened.error, "");
  QueuedLineWriter& writer = *opened.writer;
  writer.write("{\"before\":1}");
  // The first line must be in the file before the rename, or it could end up under the new name's
  // successor.
  ASSERT_TRUE(eventually([&] { return dir.read("events.jsonl") == "{\"before\":1}\n"; }));
  // An open descriptor follows the renamed file, so the next line reaches the old name only if the
  // writer opens the path again.
  std::filesystem::rename(dir.file("events.jsonl"), dir.file("events.jsonl.1"));
  writer.write("{\"after\":1}");
  EXPECT_TRUE(eventually([&] { return dir.read("events.jsonl") == "{\"after\":1}\n"; }));
  EXPECT_EQ(dir.read("events.jsonl.1"), "{\"before\":1}\n");
}

// A UDP socket on 127.0.0.1 that the test reads with a generous guard.
class LoopbackDatagrams {
 public:
  static constexpr int guardMs = 10'000;
  LoopbackDatagrams() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port is left at 0, so the system picks a free one, and getsockname then tells which.
    // This lets tests run side by side without a fixed port.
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
    // Anything but 1 means that the time ran out or poll failed; both give an empty string.
    if (::poll(&ready, 1, guardMs) != 1) return "";
    char buffer[2048];
    // One recv takes one whole datagram, so two lines sent in a single datagram would show up as
    // one result.
    ssize_t size = ::recv(fd_, buffer, sizeof buffer, 0);
    return size > 0 ? std::string(buffer, static_cast<std::size_t>(size)) : "";
  }

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

TEST(LineOutputTest, UdpSendsOneDatagramPerLine) {
  LoopbackDatagrams receiver;
  LineOutputOpened opened = openLineOutput("udp:127.0.0.1:" + std::to_string(receiver.port()));
  ASSERT_EQ(opened.error, "");
  opened.writer->write("{\"event\":\"call_start\"}");
  opened.writer->write("{\"event\":\"call_end\"}");
  // Unlike in a file, the line comes without a newline, as the datagram itself marks its end.
  EXPECT_EQ(receiver.next(), "{\"event\":\"call_start\"}");
  EXPECT_EQ(receiver.next(), "{\"event\":\"call_end\"}");
}

}  // namespace
}  // namespace zembrix
