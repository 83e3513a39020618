#include "platform/devices/tty_line.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <utility>

#include "platform/common/notices.h"

namespace zembrix {
namespace {

constexpr std::array<std::pair<unsigned, speed_t>, 9> speeds = {{
    {300, B300},
    {1200, B1200},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
}};

constexpr std::array<tcflag_t, 4> characterSizes = {CS5, CS6, CS7, CS8};

struct ParityFlags {
  char parity;
  tcflag_t flags;
};
constexpr std::array<ParityFlags, 5> parities = {{
    {'N', 0},
    {'O', PARENB | PARODD},
    {'E', PARENB},
    {'M', PARENB | PARODD | CMSPAR},
    {'S', PARENB | CMSPAR},
}};

struct LineBit {
  int line;
  std::uint8_t input;
};
constexpr std::array<LineBit, 4> lineBits = {{
    {TIOCM_CTS, modemInput::cts},
    {TIOCM_DSR, modemInput::dsr},
    {TIOCM_RNG, modemInput::ri},
    {TIOCM_CAR, modemInput::dcd},
}};

constexpr int watchedLines = TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CAR;

int wakeSignal() { return SIGRTMIN + 1; }

extern "C" void ignoreWakeSignal(int) {}

void installWakeHandler() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction action {};
    action.sa_handler = ignoreWakeSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the wait must return EINTR
    ::sigaction(wakeSignal(), &action, nullptr);
  });
}

// The watcher's thread takes only its wake signal (and faults), so the
// operator's signals keep going to the main thread.
void prepareWatcherThread() {
  thread_local bool prepared = false;
  if (prepared) return;
  sigset_t blocked;
  sigfillset(&blocked);
  for (int kept : {wakeSignal(), SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP})
    sigdelset(&blocked, kept);
  ::pthread_sigmask(SIG_SETMASK, &blocked, nullptr);
  prepared = true;
}

}  // namespace

std::string ttyOpenErrorText(int error) {
  if (error == ENOTTY) return "not a serial device";
  return std::generic_category().message(error);
}

std::string comDevicePath(int comNumber) {
  std::string key = "TRACKCOM" + std::to_string(comNumber);
  const char* value = std::getenv(key.c_str());
  if (value && *value) return value;
  return "/dev/ttyS" + std::to_string(comNumber - 1);
}

std::uint8_t modemInputsFromLines(int lineBitsSet) {
  std::uint8_t inputs = 0;
  for (const LineBit& bit : lineBits)
    if (lineBitsSet & bit.line) inputs |= bit.input;
  return inputs;
}

void makeTermiosRaw(termios& settings) {
  ::cfmakeraw(&settings);
  settings.c_iflag &= ~(IXOFF | IXANY);
  // CLOCAL: a falling DCD must not hang the line up. HUPCL off: closing leaves DTR and RTS as set.
  settings.c_cflag |= CLOCAL | CREAD;
  settings.c_cflag &= ~(CRTSCTS | HUPCL);
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
}

bool setTermiosSpeed(termios& settings, unsigned bitsPerSecond) {
  for (const auto& [rate, code] : speeds) {
    if (rate != bitsPerSecond) continue;
    ::cfsetispeed(&settings, code);
    ::cfsetospeed(&settings, code);
    return true;
  }
  return false;
}

void setTermiosFraming(termios& settings, int dataBits, char parity, int stopBits) {
  if (dataBits >= 5 && dataBits <= 8) {
    settings.c_cflag &= ~CSIZE;
    settings.c_cflag |= characterSizes[dataBits - 5];
  }
  settings.c_cflag &= ~(PARENB | PARODD | CMSPAR);
  for (const ParityFlags& kind : parities)
    if (kind.parity == parity) settings.c_cflag |= kind.flags;
  if (stopBits == 2)
    settings.c_cflag |= CSTOPB;
  else
    settings.c_cflag &= ~CSTOPB;
}

TtyModemDevice::TtyModemDevice(int fd) : fd_(fd) { installWakeHandler(); }

int TtyModemDevice::waitForChange() {
  prepareWatcherThread();
  waiter_.store(::pthread_self());
  waiting_.store(true);
  int result = ::ioctl(fd_, TIOCMIWAIT, watchedLines);
  int error = result == 0 ? 0 : errno;
  waiting_.store(false);
  return error;
}

int TtyModemDevice::readInputs(std::uint8_t& inputs) {
  int lines = 0;
  if (::ioctl(fd_, TIOCMGET, &lines) != 0) return errno;
  inputs = modemInputsFromLines(lines);
  return 0;
}

int TtyModemDevice::readCounters(ModemCounters& counters) {
  serial_icounter_struct counts{};
  if (::ioctl(fd_, TIOCGICOUNT, &counts) != 0) return errno;
  counters.cts = static_cast<std::uint32_t>(counts.cts);
  counters.dsr = static_cast<std::uint32_t>(counts.dsr);
  counters.dcd = static_cast<std::uint32_t>(counts.dcd);
  return 0;
}

void TtyModemDevice::interruptWait() {
  // Only the watcher's stop() calls this, before it joins the waiting thread,
  // so the thread id is still valid.
  if (waiting_.load()) ::pthread_kill(waiter_.load(), wakeSignal());
}

TtyLine::TtyLine(int fd, std::string portLabel, Clock& clock)
    : fd_(fd), device_(fd), watcher_(device_, clock, std::move(portLabel)) {}

TtyLine::~TtyLine() {
  watcher_.stop();
  ::close(fd_);
}

template <typename Edit>
void TtyLine::editSettings(Edit edit) {
  termios settings{};
  if (::tcgetattr(fd_, &settings) != 0) return;
  if (edit(settings)) ::tcsetattr(fd_, TCSANOW, &settings);
}

void TtyLine::setSpeed(unsigned bitsPerSecond) {
  editSettings([&](termios& settings) { return setTermiosSpeed(settings, bitsPerSecond); });
}

void TtyLine::setFraming(int dataBits, char parity, int stopBits) {
  editSettings([&](termios& settings) {
    setTermiosFraming(settings, dataBits, parity, stopBits);
    return true;
  });
}

void TtyLine::setModemControl(bool dtr, bool rts) {
  // A device without modem lines refuses these; sending goes on regardless.
  int on = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
  int off = (TIOCM_DTR | TIOCM_RTS) & ~on;
  if (on && ::ioctl(fd_, TIOCMBIS, &on) != 0 && meansDeviceGone(errno)) goneError_ = errno;
  if (off && ::ioctl(fd_, TIOCMBIC, &off) != 0 && meansDeviceGone(errno)) goneError_ = errno;
}

void TtyLine::write(std::uint8_t byte) {
  for (;;) {
    ssize_t written = ::write(fd_, &byte, 1);
    if (written == 1) return;
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && meansDeviceGone(errno)) goneError_ = errno;
    // Refused by the device, or written while the buffer was full (like an
    // overwritten holding register): the byte is lost, the line carries on.
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
}

bool TtyLine::transmitterReady() {
  pollfd room{fd_, POLLOUT, 0};
  // An error or hang-up also counts as ready: the next write reports it and
  // drops its byte instead of waiting for ever.
  return ::poll(&room, 1, 0) != 0;
}

std::uint8_t TtyLine::modemInputs() {
  std::uint8_t inputs = 0;
  return device_.readInputs(inputs) == 0 ? inputs : 0;
}

int TtyLine::deviceGoneError() {
  if (int error = goneError_.load()) return error;
  if (int error = watcher_.deviceGoneError()) return error;
  // A device that nobody has written to since it went: its hung-up tty
  // answers every modem-line ioctl with the error, where a pty without
  // modem lines only says it has none.
  std::uint8_t inputs = 0;
  int error = device_.readInputs(inputs);
  if (meansDeviceGone(error)) goneError_ = error;
  return goneError_.load();
}

void TtyLine::watchModemInputs(ModemStatusSink* sink) {
  if (sink)
    watcher_.start(*sink);
  else
    watcher_.stop();
}

std::string ttyLineLabel(const std::string& comName, const std::string& path) {
  return comName + " (" + path + ")";
}

std::unique_ptr<TtyLine> openTtyQuietly(const std::string& comName, const std::string& path, Clock& clock,
                                        int* error) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  termios settings{};
  if (fd >= 0 && ::tcgetattr(fd, &settings) == 0) {
    makeTermiosRaw(settings);
    if (::tcsetattr(fd, TCSANOW, &settings) == 0)
      return std::make_unique<TtyLine>(fd, ttyLineLabel(comName, path), clock);
  }
  *error = errno;
  if (fd >= 0) ::close(fd);
  return nullptr;
}

std::unique_ptr<TtyLine> openTtyLine(const std::string& comName, const std::string& path, Clock& clock) {
  int error = 0;
  std::unique_ptr<TtyLine> line = openTtyQuietly(comName, path, clock, &error);
  if (!line) postNotice(comName + ": cannot open " + path + ": " + ttyOpenErrorText(error));
  return line;
}

}  // namespace zembrix
