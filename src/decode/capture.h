// Edge capture: the slicer port's modem-status interrupt times every change of
// the watched pin and appends one sample to a ring that the main loop drains.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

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
  bool full() const {
    return next(writeIndex.load(std::memory_order_acquire)) == readIndex.load(std::memory_order_acquire);
  }
};

EdgeBuffer& edgeBuffer();

// Lets a producer of changes that can wait (the audio line) keep from
// overrunning their consumer: it waits for room before each change it reports.
class EdgeRoom {
 public:
  virtual ~EdgeRoom() = default;
  // Returns once one more change can be taken, or when stop is set and wake() was called.
  virtual void waitForRoom(const std::atomic<bool>& stop) = 0;
  virtual void wake() = 0;
};

// Room in the ring, for a producer on a thread of its own.
class RingRoom : public EdgeRoom {
 public:
  void waitForRoom(const std::atomic<bool>& stop) override;
  void wake() override { roomMade(); }
  // The reader, after it advanced readIndex.
  void roomMade();

 private:
  std::atomic<std::uint32_t> changes_{0};
};

RingRoom& ringRoom();

// What the status line reads and resets: every modem status byte seen (and its
// complement) since the last reset.
std::atomic<std::uint16_t>& seenHigh();
std::atomic<std::uint16_t>& seenLow();

void startCapture(ComPort* port);
void lockRegion(const void* address, std::size_t size);
void slicerInterrupt();

// Back to the state before the first interrupt (the program does this once, at start).
void resetCapture();

// Everything capture keeps, for code that borrows it for a while and puts it
// back: taken and given back while no interrupt can come.
struct CaptureState {
  std::array<EdgeSample, EdgeBuffer::entries> samples;
  std::uint32_t writeIndex;
  std::uint32_t readIndex;
  std::uint32_t overruns;
  std::uint16_t lastCount;
  std::uint16_t lastStatus;
  std::uint16_t seenHigh;
  std::uint16_t seenLow;
  ComPort* port;
  bool operator==(const CaptureState&) const = default;
};

CaptureState saveCapture();
void restoreCapture(const CaptureState& state);

}  // namespace zembrix
