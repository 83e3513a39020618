// A PC for tests: a port bus that records every access and answers scripted
// values, interrupt vectors, and memory locking that can be told to fail.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "platform/pc/machine.h"

namespace zembrix::testing {

struct PortAccess {
  enum Kind { read, write } kind;
  std::uint16_t port;
  std::uint8_t value;
  bool operator==(const PortAccess&) const = default;
};

inline PortAccess readOf(std::uint16_t port, std::uint8_t value) { return {PortAccess::read, port, value}; }
inline PortAccess writeOf(std::uint16_t port, std::uint8_t value) { return {PortAccess::write, port, value}; }

class FakePortBus : public PortBus {
 public:
  // Reads answer the queued values of a port first, then the last value written
  // to it (registers that read back), else 0.
  std::uint8_t in(std::uint16_t port) override {
    std::uint8_t value = 0;
    auto queued = scripted_.find(port);
    if (queued != scripted_.end() && !queued->second.empty()) {
      value = queued->second.front();
      queued->second.pop_front();
    } else if (auto held = fixed_.find(port); held != fixed_.end()) {
      value = held->second;
    } else if (auto last = lastWritten_.find(port); last != lastWritten_.end()) {
      value = last->second;
    }
    accesses.push_back(readOf(port, value));
    return value;
  }
  void out(std::uint16_t port, std::uint8_t value) override {
    lastWritten_[port] = value;
    accesses.push_back(writeOf(port, value));
  }

  void queue(std::uint16_t port, std::uint8_t value) { scripted_[port].push_back(value); }
  // Every read of the port answers this value (status registers).
  void hold(std::uint16_t port, std::uint8_t value) { fixed_[port] = value; }
  void preset(std::uint16_t port, std::uint8_t value) { lastWritten_[port] = value; }

  std::vector<PortAccess> writes() const {
    std::vector<PortAccess> only;
    for (const PortAccess& a : accesses)
      if (a.kind == PortAccess::write) only.push_back(a);
    return only;
  }

  std::vector<PortAccess> accesses;

 private:
  std::map<std::uint16_t, std::deque<std::uint8_t>> scripted_;
  std::map<std::uint16_t, std::uint8_t> fixed_;
  std::map<std::uint16_t, std::uint8_t> lastWritten_;
};

class FakeVectors : public InterruptVectors {
 public:
  InterruptHandler vector(int number) override { return table_[number]; }
  void setVector(int number, InterruptHandler handler) override { table_[number] = handler; }

 private:
  std::map<int, InterruptHandler> table_;
};

class FakeMemoryLock : public MemoryLock {
 public:
  int lock(const void* address, std::size_t size) override {
    locked.push_back({address, size});
    return locked.size() == failAt ? errorCode : 0;
  }
  struct Region {
    const void* address;
    std::size_t size;
  };
  std::vector<Region> locked;
  std::size_t failAt = 0;  // 1-based call that fails; 0 never
  int errorCode = 0x8013;
};

// Installs a fake PC for the life of a test and puts the previous one back.
class FakeMachine {
 public:
  FakeMachine() : previous_(machine()) { machine() = Machine{&bus, &vectors, &memory}; }
  ~FakeMachine() { machine() = previous_; }

  FakePortBus bus;
  FakeVectors vectors;
  FakeMemoryLock memory;

 private:
  Machine previous_;
};

}  // namespace zembrix::testing
