#include "platform/devices/reopening_line.h"

#include <system_error>
#include <utility>

#include "platform/common/notices.h"
#include "platform/devices/tty_line.h"

namespace zembrix {

ReopeningLine::ReopeningLine(std::string label, std::unique_ptr<SerialLine> line, Opener opener, Clock& clock)
    : label_(std::move(label)),
      opener_(std::move(opener)),
      clock_(clock),
      nextLookNs_(clock.nanoseconds() + retryNs),
      line_(std::move(line)) {}

ReopeningLine::ReopeningLine(std::string label, int openError, const std::string& reason, Opener opener,
                             Clock& clock)
    : ReopeningLine(std::move(label), nullptr, std::move(opener), clock) {
  goneError_ = openError;
  postNotice(label_ + ": cannot open (" + reason + "), waiting for it");
}

ReopeningLine::~ReopeningLine() {
  // The device (and its watcher thread) goes before the lock it may still take.
  std::unique_ptr<SerialLine> line;
  {
    std::lock_guard lock(lineMutex_);
    line.swap(line_);
  }
}

void ReopeningLine::setSpeed(unsigned bitsPerSecond) {
  speed_ = bitsPerSecond;
  std::lock_guard lock(lineMutex_);
  if (line_) line_->setSpeed(bitsPerSecond);
}

void ReopeningLine::setFraming(int dataBits, char parity, int stopBits) {
  framing_ = Framing{dataBits, parity, stopBits};
  std::lock_guard lock(lineMutex_);
  if (line_) line_->setFraming(dataBits, parity, stopBits);
}

void ReopeningLine::setModemControl(bool dtr, bool rts) {
  modemControl_ = ModemControl{dtr, rts};
  std::lock_guard lock(lineMutex_);
  if (line_) line_->setModemControl(dtr, rts);
}

void ReopeningLine::write(std::uint8_t byte) {
  std::lock_guard lock(lineMutex_);
  if (line_) line_->write(byte);
}

bool ReopeningLine::transmitterReady() {
  std::lock_guard lock(lineMutex_);
  return !line_ || line_->transmitterReady();
}

std::uint8_t ReopeningLine::modemInputs() {
  std::lock_guard lock(lineMutex_);
  return line_ ? line_->modemInputs() : 0;
}

void ReopeningLine::watchModemInputs(ModemStatusSink* sink) {
  sink_ = sink;
  // Not under the lock: stopping a watcher waits for a handler that may want it.
  SerialLine* line = nullptr;
  {
    std::lock_guard lock(lineMutex_);
    line = line_.get();
  }
  if (line) line->watchModemInputs(sink);
}

std::uint64_t ReopeningLine::missedChanges() const {
  std::lock_guard lock(lineMutex_);
  return missedBefore_ + (line_ ? line_->missedChanges() : 0);
}

int ReopeningLine::deviceGoneError() { return goneError_; }

bool ReopeningLine::deviceThere() const {
  std::lock_guard lock(lineMutex_);
  return line_ != nullptr;
}

void ReopeningLine::serviceDevice() {
  std::int64_t nowNs = clock_.nanoseconds();
  if (nowNs < nextLookNs_) return;
  nextLookNs_ = nowNs + retryNs;
  if (!deviceThere()) {
    reopen();
    return;
  }
  SerialLine* line = nullptr;
  {
    std::lock_guard lock(lineMutex_);
    line = line_.get();
  }
  if (int error = line->deviceGoneError()) dropDevice(error);
}

void ReopeningLine::dropDevice(int error) {
  std::unique_ptr<SerialLine> gone;
  {
    std::lock_guard lock(lineMutex_);
    missedBefore_ += line_->missedChanges();
    gone.swap(line_);
  }
  gone.reset();
  goneError_ = error;
  postNotice(label_ + ": device gone (" + std::generic_category().message(error) + "), waiting for it");
}

void ReopeningLine::reopen() {
  std::unique_ptr<SerialLine> line = opener_();
  if (!line) return;
  restoreSettings(*line);
  SerialLine* watched = line.get();
  {
    std::lock_guard lock(lineMutex_);
    line_ = std::move(line);
  }
  goneError_ = 0;
  postNotice(label_ + ": device back");
  if (sink_) watched->watchModemInputs(sink_);
  if (onReturn_) onReturn_();
}

void ReopeningLine::restoreSettings(SerialLine& line) {
  if (speed_) line.setSpeed(*speed_);
  if (framing_) line.setFraming(framing_->dataBits, framing_->parity, framing_->stopBits);
  if (modemControl_) line.setModemControl(modemControl_->dtr, modemControl_->rts);
}

std::unique_ptr<ReopeningLine> openReopeningTty(const std::string& comName, const std::string& path,
                                                Clock& lineClock, Clock& lookClock) {
  auto reopen = [comName, path, &lineClock]() -> std::unique_ptr<SerialLine> {
    int error = 0;
    return openTtyQuietly(comName, path, lineClock, &error);
  };
  std::string label = ttyLineLabel(comName, path);
  int error = 0;
  std::unique_ptr<TtyLine> line = openTtyQuietly(comName, path, lineClock, &error);
  if (!line) return std::make_unique<ReopeningLine>(label, error, ttyOpenErrorText(error), reopen, lookClock);
  return std::make_unique<ReopeningLine>(label, std::move(line), reopen, lookClock);
}

}  // namespace zembrix
