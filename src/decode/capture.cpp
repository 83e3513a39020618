#include "decode/capture.h"

#include <cstdio>

#include "platform/common/settings.h"
#include "platform/common/wake_signal.h"
#include "platform/pc/fatal.h"
#include "platform/pc/machine.h"
#include "platform/pc/pc_ports.h"
#include "serial/com_port.h"

namespace zembrix {
namespace {

constexpr std::uint8_t latchChannel0 = 0x00;
constexpr std::uint8_t modemStatusInterrupt = 0x08;
constexpr std::size_t handlerCodeBytes = 1024;

void lockOrFail(MemoryLock& memory, const void* address, std::size_t size) {
  int error = memory.lock(address, size);
  if (error == 0) return;
  char message[96];
  std::snprintf(message, sizeof message, "Cannot lock region %p, size %u, error %d\n", address,
                static_cast<unsigned>(size), error);
  fatal(message);
}

}  // namespace

// The main loop resets writeIndex once, at its entry, while the handler may run
// on the serial watcher's thread; a plain store here could undo that reset, so
// a sample that lost the race is stored again at the index the reset left.
void EdgeCapture::store(EdgeSample sample) {
  std::uint32_t index = ring_.writeIndex.load(std::memory_order_relaxed);
  bool overrun = false;
  do {
    // Looked at before the sample is published: the reader may take it at once.
    overrun = EdgeBuffer::next(index) == ring_.readIndex.load(std::memory_order_acquire);
    ring_.samples[index].store(sample, std::memory_order_relaxed);
  } while (!ring_.writeIndex.compare_exchange_weak(index, EdgeBuffer::next(index), std::memory_order_release,
                                                   std::memory_order_relaxed));
  // Stored all the same, as always; the loss is only counted.
  if (overrun) ring_.overruns.fetch_add(1, std::memory_order_relaxed);
}

std::uint16_t EdgeCapture::latchTimer() {
  out(pcPort::timerCommand, latchChannel0);
  std::uint16_t low = in(pcPort::timerChannel0);
  std::uint16_t high = in(pcPort::timerChannel0);
  return static_cast<std::uint16_t>(high * 256 + low);
}

void EdgeCapture::acknowledgeUart(int base) {
  in(static_cast<std::uint16_t>(base + uartRegister::interruptId));
  in(static_cast<std::uint16_t>(base + uartRegister::lineStatus));
  std::uint8_t status = in(static_cast<std::uint16_t>(base + uartRegister::modemStatus));
  if (status & 0x01) in(static_cast<std::uint16_t>(base + uartRegister::data));
}

EdgeCapture& programCapture() {
  static EdgeCapture capture(machine(), settings().pinMask);
  return capture;
}

void RingRoom::waitForRoom(const std::atomic<bool>& stop) {
  for (;;) {
    // Taken before the look at the ring, so room made after the look ends the wait.
    std::uint32_t seen = changes_.load(std::memory_order_acquire);
    if (stop.load(std::memory_order_acquire) || !ring_.full()) return;
    changes_.wait(seen, std::memory_order_acquire);
  }
}

void RingRoom::roomMade() {
  changes_.fetch_add(1, std::memory_order_release);
  changes_.notify_all();
}

void EdgeCapture::start(ComPort* port) {
  port_ = port;
  auto lock = [this](const void* address, std::size_t size) { lockOrFail(*pc_->memory, address, size); };
  lock(reinterpret_cast<const void*>(&EdgeCapture::interruptOf), handlerCodeBytes);
  lock(&ring_.samples, sizeof ring_.samples);
  lock(&ring_.writeIndex, sizeof ring_.writeIndex);
  lock(&lastCount_, sizeof lastCount_);
  lock(&lastStatus_, sizeof lastStatus_);
  lock(&seenLow_, sizeof seenLow_);
  lock(&seenHigh_, sizeof seenHigh_);
  lock(&port_, sizeof port_);
  lock(pinMask_, sizeof *pinMask_);
  lock(port, sizeof *port);
  port->hookInterrupt(handler());
  port->setDtr(false);
  port->setRts(true);
  port->setInterruptEnable(modemStatusInterrupt);
  port->setIrqEnabled(true);
}

void EdgeCapture::interrupt() {
  std::uint16_t count = latchTimer();
  int base = port_->baseAddress();
  std::uint16_t status = in(static_cast<std::uint16_t>(base + uartRegister::modemStatus));
  seenHigh_.fetch_or(status, std::memory_order_relaxed);
  seenLow_.fetch_or(static_cast<std::uint16_t>(~status), std::memory_order_relaxed);
  std::uint8_t pin = pinMask_->load(std::memory_order_relaxed);
  if ((pin & lastStatus_) != (pin & status)) {
    auto duration = static_cast<std::uint16_t>(lastCount_ - count);
    lastCount_ = count;
    EdgeSample sample = (duration & 0x7FFF) | ((status & pin) ? 0x8000 : 0);
    store(sample);
    lastStatus_ = status;
  }
  acknowledgeUart(base);
  out(pcPort::interruptCommand, pcPort::endOfInterrupt);
}

void EdgeCapture::reset() {
  for (auto& sample : ring_.samples) sample.store(0, std::memory_order_relaxed);
  ring_.writeIndex.store(0);
  ring_.readIndex.store(0);
  ring_.overruns.store(0);
  lastCount_ = lastStatus_ = 0;
  seenHigh_ = seenLow_ = 0;
}

EdgeSample EdgeTimer::change(bool pinSet, std::int64_t timeNs) {
  const std::uint64_t ticks = pcPort::timerTicksIn(timeNs - originNs_);
  const auto duration = static_cast<std::uint16_t>((ticks - lastTicks_) & 0x7FFF);
  lastTicks_ = ticks;
  return static_cast<EdgeSample>(duration | (pinSet ? 0x8000 : 0));
}

void AudioEdgeFeed::modemInputsChanged(std::uint8_t inputs, std::int64_t timeNs) {
  const bool pinSet = (inputs & pinMask_) != 0;
  if (pinSet == pinSet_) return;
  pinSet_ = pinSet;
  capture_.store(timer_.change(pinSet, timeNs));
  // The status line's sign that the watched pin moves; written only when it
  // is not shown yet, as the status line reads the same place.
  const std::uint8_t watched = settings().pinMask.load(std::memory_order_relaxed);
  for (std::atomic<std::uint16_t>* seen : {&capture_.seenHigh(), &capture_.seenLow()})
    if ((seen->load(std::memory_order_relaxed) & watched) != watched) seen->fetch_or(watched, std::memory_order_relaxed);
  if (capture_.ring().unread() >= EdgeBuffer::entries / 2) sampleWakeSignal().notify();
}

void AudioEdgeFeed::changesReported() {
  if (capture_.ring().unread() > 0) sampleWakeSignal().notify();
}

}  // namespace zembrix
