#include "decode/capture.h"

#include <cstdio>

#include "platform/common/settings.h"
#include "platform/pc/fatal.h"
#include "platform/pc/machine.h"
#include "platform/pc/pc_ports.h"
#include "serial/com_port.h"

namespace zembrix {
namespace {

constexpr std::uint8_t latchChannel0 = 0x00;
constexpr std::uint8_t modemStatusInterrupt = 0x08;
constexpr std::size_t handlerCodeBytes = 1024;

EdgeBuffer ring;
RingRoom room;
std::uint16_t lastCount = 0;
std::uint16_t lastStatus = 0;
std::atomic<std::uint16_t> seenHighBits{0};
std::atomic<std::uint16_t> seenLowBits{0};
ComPort* capturePort = nullptr;

std::uint16_t latchTimer() {
  outPort(pcPort::timerCommand, latchChannel0);
  std::uint16_t low = inPort(pcPort::timerChannel0);
  std::uint16_t high = inPort(pcPort::timerChannel0);
  return static_cast<std::uint16_t>(high * 256 + low);
}

// The main loop resets writeIndex once, at its entry, while the handler may run
// on the serial watcher's thread; a plain store here could undo that reset, so
// a sample that lost the race is stored again at the index the reset left.
void storeSample(EdgeSample sample) {
  std::uint32_t index = ring.writeIndex.load(std::memory_order_relaxed);
  bool overrun = false;
  do {
    // Looked at before the sample is published: the reader may take it at once.
    overrun = EdgeBuffer::next(index) == ring.readIndex.load(std::memory_order_acquire);
    ring.samples[index].store(sample, std::memory_order_relaxed);
  } while (!ring.writeIndex.compare_exchange_weak(index, EdgeBuffer::next(index), std::memory_order_release,
                                                  std::memory_order_relaxed));
  // Stored all the same, as always; the loss is only counted.
  if (overrun) ring.overruns.fetch_add(1, std::memory_order_relaxed);
}

void acknowledgeUart(int base) {
  inPort(static_cast<std::uint16_t>(base + uartRegister::interruptId));
  inPort(static_cast<std::uint16_t>(base + uartRegister::lineStatus));
  std::uint8_t status = inPort(static_cast<std::uint16_t>(base + uartRegister::modemStatus));
  if (status & 0x01) inPort(static_cast<std::uint16_t>(base + uartRegister::data));
}

}  // namespace

EdgeBuffer& edgeBuffer() { return ring; }
RingRoom& ringRoom() { return room; }
std::atomic<std::uint16_t>& seenHigh() { return seenHighBits; }
std::atomic<std::uint16_t>& seenLow() { return seenLowBits; }

void RingRoom::waitForRoom(const std::atomic<bool>& stop) {
  for (;;) {
    // Taken before the look at the ring, so room made after the look ends the wait.
    std::uint32_t seen = changes_.load(std::memory_order_acquire);
    if (stop.load(std::memory_order_acquire) || !ring.full()) return;
    changes_.wait(seen, std::memory_order_acquire);
  }
}

void RingRoom::roomMade() {
  changes_.fetch_add(1, std::memory_order_release);
  changes_.notify_all();
}

void lockRegion(const void* address, std::size_t size) {
  int error = machine().memory->lock(address, size);
  if (error == 0) return;
  char message[96];
  std::snprintf(message, sizeof message, "Cannot lock region %p, size %u, error %d\n", address,
                static_cast<unsigned>(size), error);
  fatal(message);
}

void startCapture(ComPort* port) {
  capturePort = port;
  lockRegion(reinterpret_cast<const void*>(&slicerInterrupt), handlerCodeBytes);
  lockRegion(&ring.samples, sizeof ring.samples);
  lockRegion(&ring.writeIndex, sizeof ring.writeIndex);
  lockRegion(&lastCount, sizeof lastCount);
  lockRegion(&lastStatus, sizeof lastStatus);
  lockRegion(&seenLowBits, sizeof seenLowBits);
  lockRegion(&seenHighBits, sizeof seenHighBits);
  lockRegion(&capturePort, sizeof capturePort);
  lockRegion(&settings().pinMask, sizeof settings().pinMask);
  lockRegion(port, sizeof *port);
  port->hookInterrupt(&slicerInterrupt);
  port->setDtr(false);
  port->setRts(true);
  port->setInterruptEnable(modemStatusInterrupt);
  port->setIrqEnabled(true);
}

void slicerInterrupt() {
  std::uint16_t count = latchTimer();
  int base = capturePort->baseAddress();
  std::uint16_t status = inPort(static_cast<std::uint16_t>(base + uartRegister::modemStatus));
  seenHighBits.fetch_or(status, std::memory_order_relaxed);
  seenLowBits.fetch_or(static_cast<std::uint16_t>(~status), std::memory_order_relaxed);
  std::uint8_t pin = settings().pinMask.load(std::memory_order_relaxed);
  if ((pin & lastStatus) != (pin & status)) {
    auto duration = static_cast<std::uint16_t>(lastCount - count);
    lastCount = count;
    EdgeSample sample = (duration & 0x7FFF) | ((status & pin) ? 0x8000 : 0);
    storeSample(sample);
    lastStatus = status;
  }
  acknowledgeUart(base);
  outPort(pcPort::interruptCommand, pcPort::endOfInterrupt);
}

void resetCapture() {
  for (auto& sample : ring.samples) sample.store(0, std::memory_order_relaxed);
  ring.writeIndex.store(0);
  ring.readIndex.store(0);
  ring.overruns.store(0);
  lastCount = lastStatus = 0;
  seenHighBits = seenLowBits = 0;
}

CaptureState saveCapture() {
  CaptureState state;
  for (std::uint32_t i = 0; i < EdgeBuffer::entries; ++i) state.samples[i] = ring.samples[i].load();
  state.writeIndex = ring.writeIndex.load();
  state.readIndex = ring.readIndex.load();
  state.overruns = ring.overruns.load();
  state.lastCount = lastCount;
  state.lastStatus = lastStatus;
  state.seenHigh = seenHighBits.load();
  state.seenLow = seenLowBits.load();
  state.port = capturePort;
  return state;
}

void restoreCapture(const CaptureState& state) {
  for (std::uint32_t i = 0; i < EdgeBuffer::entries; ++i) ring.samples[i].store(state.samples[i]);
  ring.writeIndex.store(state.writeIndex);
  ring.readIndex.store(state.readIndex);
  ring.overruns.store(state.overruns);
  lastCount = state.lastCount;
  lastStatus = state.lastStatus;
  seenHighBits = state.seenHigh;
  seenLowBits = state.seenLow;
  capturePort = state.port;
}

}  // namespace zembrix
