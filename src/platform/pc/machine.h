// The PC as the tracker sees it: port input and output, interrupt vectors and
// memory locking. Start-up installs the virtual PC; tests install fakes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zembrix {

class PortBus {
 public:
  virtual ~PortBus() = default;
  virtual std::uint8_t in(std::uint16_t port) = 0;
  virtual void out(std::uint16_t port, std::uint8_t value) = 0;
};

// An interrupt handler runs to completion and is never entered twice at once.
// It is an entry and the context it was hooked with, so several handlers of
// one kind (one per decoder) each find their own state; a handler that needs
// none is a plain function.
class InterruptHandler {
 public:
  InterruptHandler() = default;
  InterruptHandler(std::nullptr_t) {}
  InterruptHandler(void (*plain)()) : plain_(plain) {}
  InterruptHandler(void (*entry)(void* context), void* context) : entry_(entry), context_(context) {}

  void operator()() const {
    if (entry_)
      entry_(context_);
    else
      plain_();
  }
  explicit operator bool() const { return entry_ != nullptr || plain_ != nullptr; }
  bool operator==(const InterruptHandler&) const = default;

 private:
  void (*plain_)() = nullptr;
  void (*entry_)(void*) = nullptr;
  void* context_ = nullptr;
};

class InterruptVectors {
 public:
  virtual ~InterruptVectors() = default;
  virtual InterruptHandler vector(int number) = 0;
  virtual void setVector(int number, InterruptHandler handler) = 0;
};

class MemoryLock {
 public:
  virtual ~MemoryLock() = default;
  // Returns 0 when the region is locked, else the host's error code.
  virtual int lock(const void* address, std::size_t size) = 0;
};

struct Machine {
  PortBus* bus = nullptr;
  InterruptVectors* vectors = nullptr;
  MemoryLock* memory = nullptr;
};

// The program's PC. A decoder of its own (an audio session) runs on a PC of
// its own and hands that to its port and capture instead.
Machine& machine();

std::uint8_t inPort(std::uint16_t port);
void outPort(std::uint16_t port, std::uint8_t value);

}  // namespace zembrix
