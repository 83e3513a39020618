#include "platform/devices/iq_file_source.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zembrix {
namespace {

// A live read waits this long at most, so a reading thread can be stopped.
constexpr int liveWaitMs = 50;

class DescriptorBytes : public IqByteSource {
 public:
  DescriptorBytes(int descriptor, std::string name, bool live)
      : descriptor_(descriptor), name_(std::move(name)), live_(live) {}
  ~DescriptorBytes() override {
    if (descriptor_ != STDIN_FILENO) ::close(descriptor_);
  }

  std::size_t read(std::span<std::uint8_t> bytes) override {
    if (ended_) return 0;
    if (live_) {
      pollfd entry{descriptor_, POLLIN, 0};
      if (::poll(&entry, 1, liveWaitMs) <= 0) return 0;
    }
    ssize_t got = ::read(descriptor_, bytes.data(), bytes.size());
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
    if (got < 0) error_ = "IQ input \"" + name_ + "\": " + std::strerror(errno);
    if (got <= 0) ended_ = true;
    return got > 0 ? static_cast<std::size_t>(got) : 0;
  }
  bool atEnd() const override { return ended_; }
  bool isLive() const override { return live_; }
  std::string error() const override { return error_; }

 private:
  int descriptor_;
  std::string name_;
  bool live_;
  bool ended_ = false;
  std::string error_;
};

}  // namespace

IqBytesOpened openIqFile(const std::string& input) {
  if (input == "-") return {std::make_unique<DescriptorBytes>(STDIN_FILENO, "-", true), {}};
  auto failure = [&input](const std::string& reason) {
    return IqBytesOpened{nullptr, "IQ input \"" + input + "\": " + reason};
  };
  int descriptor = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return failure(std::strerror(errno));
  struct stat status {};
  ::fstat(descriptor, &status);
  if (S_ISDIR(status.st_mode)) {
    ::close(descriptor);
    return failure("is a directory");
  }
  // A named pipe delivers at its writer's pace like standard input.
  const bool live = S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode) || S_ISSOCK(status.st_mode);
  if (!live && status.st_size == 0) {
    ::close(descriptor);
    return failure("the file is empty");
  }
  return {std::make_unique<DescriptorBytes>(descriptor, input, live), {}};
}

}  // namespace zembrix
