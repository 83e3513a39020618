// Edge capture: the slicer port's modem-status interrupt times every change of
// the watched pin and appends one sample to a ring that the main loop drains.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/pc/machine.h"
#include "platform/pc/serial_line.h"

namespace zembrix {

class ComPort;

// Bit 15: level of the watched pin after the change. Bits 14..0: timer counts
// since the previous change, modulo 32768.
using EdgeSample = std::uint16_t;

struct EdgeBuffer {
  static constexpr std::uint32_t entries = 8193;

  // The handler stores an entry before it publishes the advanced writeIndex
  // (release); the reader loads writeIndex (acquire) before the entries.
  std::array<std::atomic<EdgeSample>, entries> samples{};
  std::atomic<std::uint32_t> writeIndex{0};
  // Written by the reader alone, after it is done with an entry; the writer
  // loads it only to see how much room is left.
  std::atomic<std::uint32_t> readIndex{0};
  // Stores that caught up with the reader: each made a whole ring of unread
  // samples unreadable.
  std::atomic<std::uint32_t> overruns{0};

  static std::uint32_t next(std::uint32_t index) { return index + 1 >= entries ? 0 : index + 1; }
  // One more sample would overrun the reader.
  // Samples written and not yet read.
  std::uint32_t unread() const {
    const std::uint32_t write = writeIndex.load(std::memory_order_acquire);
    const std::uint32_t read = readIndex.load(std::memory_order_acquire);
    return write >= read ? write - read : write + entries - read;
  }
  bool full() const {
    return next(writeIndex.load(std::memory_order_acquire)) == readIndex.load(std::memory_order_acquire);
  }
};

// Lets a producer of changes that can wait (the audio line) keep from
// overrunning their consumer: it waits for room before each change it reports.
class EdgeRoom {
 public:
  virtual ~EdgeRoom() = default;
  // Returns once one more change can be taken, or when stop is set and wake() was called.
  virtual void waitForRoom(const std::atomic<bool>& stop) = 0;
  virtual void wake() = 0;
};

// Room in a ring, for a producer on a thread of its own.
class RingRoom : public EdgeRoom {
 public:
  explicit RingRoom(const EdgeBuffer& ring) : ring_(ring) {}
  void waitForRoom(const std::atomic<bool>& stop) override;
  void wake() override { roomMade(); }
  // The reader, after it advanced readIndex.
  void roomMade();

 private:
  const EdgeBuffer& ring_;
  std::atomic<std::uint32_t> changes_{0};
};

// One decoder's capture: its ring, the handler's own state and what the
// status line reads. The handler is hooked with the capture as its context,
// so every decoder of a process has a capture of its own.
class EdgeCapture {
 public:
  // pc: the PC whose timer and slicer port the handler reads; pinMask: the
  // watched pin, looked at in every interrupt (the operator may change it).
  // Both must outlive the capture.
  EdgeCapture(const Machine& pc, const std::atomic<std::uint8_t>& pinMask) : pc_(&pc), pinMask_(&pinMask) {}
  EdgeCapture(const EdgeCapture&) = delete;
  EdgeCapture& operator=(const EdgeCapture&) = delete;

  // Locks what the handler touches, hooks it to the port's interrupt and
  // enables modem-status interrupts. The port is on the capture's PC.
  void start(ComPort* port);
  // The slicer port's modem-status interrupt.
  void interrupt();
  InterruptHandler handler() { return InterruptHandler(&EdgeCapture::interruptOf, this); }
  // What the handler does with a change of the pin: the sample goes into the
  // ring whatever the reader's place, and catching up with the reader is counted.
  void store(EdgeSample sample);
  // Back to the state before the first interrupt.
  void reset();

  EdgeBuffer& ring() { return ring_; }
  const EdgeBuffer& ring() const { return ring_; }
  RingRoom& room() { return room_; }
  // What the status line reads and resets: every modem status byte seen (and
  // its complement) since the last reset.
  std::atomic<std::uint16_t>& seenHigh() { return seenHigh_; }
  std::atomic<std::uint16_t>& seenLow() { return seenLow_; }

 private:
  static void interruptOf(void* capture) { static_cast<EdgeCapture*>(capture)->interrupt(); }
  std::uint16_t latchTimer();
  void acknowledgeUart(int base);
  std::uint8_t in(std::uint16_t port) const { return pc_->bus->in(port); }
  void out(std::uint16_t port, std::uint8_t value) const { pc_->bus->out(port, value); }

  const Machine* pc_;
  const std::atomic<std::uint8_t>* pinMask_;
  EdgeBuffer ring_;
  RingRoom room_{ring_};
  std::uint16_t lastCount_ = 0;
  std::uint16_t lastStatus_ = 0;
  std::atomic<std::uint16_t> seenHigh_{0};
  std::atomic<std::uint16_t> seenLow_{0};
  ComPort* port_ = nullptr;
};

// The tracker's capture, on the program's PC and slicer port, watching the
// program's pin setting.
EdgeCapture& programCapture();

// Times the level changes of a pin as the capture handler would, on a timer
// started at originNs: the level after the change and the timer clocks since
// the one before, as 15 bits.
class EdgeTimer {
 public:
  explicit EdgeTimer(std::int64_t originNs) : originNs_(originNs) {}
  EdgeSample change(bool pinSet, std::int64_t timeNs);
  std::int64_t originNs() const { return originNs_; }

 private:
  std::int64_t originNs_;
  std::uint64_t lastTicks_ = 0;
};

// A pin driven by audio, straight into a capture's ring: each change is stored
// as the handler would have stored it, without a port or an interrupt. A
// report that leaves the pin as it was is no change.
class AudioEdgeFeed : public ModemStatusSink {
 public:
  // pinMask: the pin the audio line drives.
  AudioEdgeFeed(EdgeCapture& capture, std::uint8_t pinMask, std::int64_t originNs)
      : capture_(capture), pinMask_(pinMask), timer_(originNs) {}
  void modemInputsChanged(std::uint8_t inputs, std::int64_t timeNs) override;
  // The reader is woken once a block, not once a change; sooner only when the
  // ring fills up.
  void changesReported() override;

 private:
  EdgeCapture& capture_;
  std::uint8_t pinMask_;
  EdgeTimer timer_;
  bool pinSet_ = false;
};

}  // namespace zembrix
