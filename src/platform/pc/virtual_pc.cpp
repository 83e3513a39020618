#include "platform/pc/virtual_pc.h"

#include <sys/mman.h>

#include "platform/common/wake_signal.h"
#include "platform/pc/pc_ports.h"

namespace zembrix {
namespace {

constexpr int uartIrqs[] = {4, 3, 4, 3};

using namespace pcPort;

constexpr std::uint8_t lcrDlab = 0x80;
constexpr std::uint8_t mcrDtr = 0x01;
constexpr std::uint8_t mcrRts = 0x02;
constexpr std::uint8_t mcrOut2 = 0x08;
constexpr std::uint8_t ierModemStatus = 0x08;

// The moment of the level change whose interrupt this thread is serving.
thread_local const std::int64_t* servingChangeAt = nullptr;

char parityOf(std::uint8_t lineControl) {
  if ((lineControl & 0x08) == 0) return 'N';
  static constexpr char kinds[] = {'O', 'E', 'M', 'S'};
  return kinds[(lineControl >> 4) & 0x03];
}

// Delta bits 0..3 of the modem status register for a change of the inputs.
std::uint8_t deltaBits(std::uint8_t before, std::uint8_t after) {
  std::uint8_t changed = before ^ after;
  std::uint8_t deltas = 0;
  if (changed & modemInput::cts) deltas |= 0x01;
  if (changed & modemInput::dsr) deltas |= 0x02;
  if ((before & modemInput::ri) && !(after & modemInput::ri)) deltas |= 0x04;
  if (changed & modemInput::dcd) deltas |= 0x08;
  return deltas;
}

}  // namespace

void Pit8254::writeCommand(std::uint8_t command, std::int64_t timeNs) {
  int channel = command >> 6;
  if (channel == 3) return;  // read-back is not used
  Channel& c = channels_[channel];
  if ((command & 0x30) == 0) {
    c.latched = channel == 0 ? countAt(timeNs) : 0;
    c.latchedValid = true;
    c.readHigh = false;
    return;
  }
  c.expectHigh = false;
}

void Pit8254::writeData(int channel, std::uint8_t value, std::int64_t timeNs) {
  Channel& c = channels_[channel];
  if (!c.expectHigh) {
    c.pendingLow = value;
    c.expectHigh = true;
    return;
  }
  c.expectHigh = false;
  std::uint32_t reload = c.pendingLow | (static_cast<std::uint32_t>(value) << 8);
  c.reload = reload == 0 ? 65536 : reload;
  if (channel == 0) start_ = timeNs;
}

std::uint8_t Pit8254::readData(int channel) {
  Channel& c = channels_[channel];
  std::uint16_t value = c.latchedValid ? c.latched : countAt(clock_.nanoseconds());
  if (!c.readHigh) {
    c.readHigh = true;
    return static_cast<std::uint8_t>(value & 0xFF);
  }
  c.readHigh = false;
  c.latchedValid = false;
  return static_cast<std::uint8_t>(value >> 8);
}

std::uint16_t Pit8254::countAt(std::int64_t timeNs) const {
  const std::uint64_t ticks = pcPort::timerTicksIn(timeNs - start_);
  std::uint32_t reload = channels_[0].reload;
  return static_cast<std::uint16_t>((reload - ticks % reload) % 65536);
}

struct VirtualPc::Uart {
  std::unique_ptr<SerialLine> line;
  std::unique_ptr<LineSink> sink;
  bool watching = false;
  std::uint16_t divisor = 12;
  std::uint8_t interruptEnable = 0;
  std::uint8_t lineControl = 0x03;
  std::uint8_t modemControl = 0;
  std::uint8_t inputs = 0;
  std::uint8_t deltas = 0;
};

class VirtualPc::LineSink : public ModemStatusSink {
 public:
  LineSink(VirtualPc& pc, int index) : pc_(pc), index_(index) {}
  void modemInputsChanged(std::uint8_t inputs, std::int64_t timeNs) override {
    pc_.modemInputsChanged(index_, inputs, timeNs);
  }

 private:
  VirtualPc& pc_;
  int index_;
};

VirtualPc::VirtualPc(Clock& clock, LineFactory lineFactory)
    : clock_(clock), lineFactory_(std::move(lineFactory)), pit_(clock) {}

VirtualPc::~VirtualPc() {
  // Stop every watcher before the UARTs they report to go away.
  for (auto& uart : uarts_)
    if (uart && uart->watching) uart->line->watchModemInputs(nullptr);
}

std::int64_t VirtualPc::timerTime() { return servingChangeAt ? *servingChangeAt : clock_.nanoseconds(); }

VirtualPc::Uart* VirtualPc::uartAt(std::uint16_t port, int* offset) {
  int index;
  switch (port & ~7u) {
    case 0x3F8: index = 0; break;
    case 0x2F8: index = 1; break;
    case 0x3E8: index = 2; break;
    case 0x2E8: index = 3; break;
    default: return nullptr;
  }
  *offset = port & 7;
  Uart* uart = uarts_[index].get();
  return uart ? uart : &openedUart(index);
}

VirtualPc::Uart& VirtualPc::openedUart(int index) {
  if (!uarts_[index]) {
    auto uart = std::make_unique<Uart>();
    uart->line = lineFactory_ ? lineFactory_(index + 1) : nullptr;
    if (!uart->line) uart->line = std::make_unique<NoLine>();
    uart->sink = std::make_unique<LineSink>(*this, index);
    uart->inputs = uart->line->modemInputs() & modemInput::all;
    uarts_[index] = std::move(uart);
  }
  return *uarts_[index];
}

std::uint8_t VirtualPc::in(std::uint16_t port) {
  std::unique_lock lock(stateMutex_, std::defer_lock);
  if (!servingChangeAt) lock.lock();
  int offset = 0;
  if (Uart* uart = uartAt(port, &offset)) return readUart(*uart, offset);
  switch (port) {
    case timerChannel0:
      return pit_.readData(0);
    case timerChannel2:
      return pit_.readData(2);
    case interruptMask:
      return picMask_;
    case interruptCommand:
      return 0;
    case speakerGate:
      return speakerGate_;
    default:
      return 0xFF;
  }
}

void VirtualPc::out(std::uint16_t port, std::uint8_t value) {
  std::unique_lock lock(stateMutex_, std::defer_lock);
  if (!servingChangeAt) lock.lock();
  int offset = 0;
  if (Uart* uart = uartAt(port, &offset)) {
    writeUart(*uart, offset, value);
    return;
  }
  switch (port) {
    case timerCommand:
      pit_.writeCommand(value, timerTime());
      break;
    case timerChannel0:
      pit_.writeData(0, value, timerTime());
      break;
    case timerChannel2:
      pit_.writeData(2, value, timerTime());
      break;
    case interruptMask:
      picMask_ = value;
      break;
    case speakerGate:
      writeSpeakerGate(value);
      break;
    default:
      break;  // end of interrupt and unmodelled ports need nothing
  }
}

std::uint8_t VirtualPc::readUart(Uart& uart, int offset) {
  bool dlab = uart.lineControl & lcrDlab;
  switch (offset) {
    case 0:
      return dlab ? static_cast<std::uint8_t>(uart.divisor & 0xFF) : 0;
    case 1:
      return dlab ? static_cast<std::uint8_t>(uart.divisor >> 8) : uart.interruptEnable;
    case 2:
      return (uart.interruptEnable & ierModemStatus) && uart.deltas ? 0x00 : 0x01;
    case 3:
      return uart.lineControl;
    case 4:
      return uart.modemControl;
    case 5:
      return uart.line->transmitterReady() ? 0x60 : 0x00;
    case 6: {
      std::uint8_t status = uart.inputs | uart.deltas;
      uart.deltas = 0;
      return status;
    }
    default:
      return 0;
  }
}

void VirtualPc::writeUart(Uart& uart, int offset, std::uint8_t value) {
  bool dlab = uart.lineControl & lcrDlab;
  switch (offset) {
    case 0:
      if (dlab)
        uart.divisor = static_cast<std::uint16_t>((uart.divisor & 0xFF00) | value);
      else
        uart.line->write(value);
      break;
    case 1:
      if (dlab) {
        uart.divisor = static_cast<std::uint16_t>((uart.divisor & 0x00FF) | (value << 8));
        break;
      }
      uart.interruptEnable = value & 0x0F;
      if ((value & ierModemStatus) && !uart.watching) {
        uart.watching = true;
        uart.line->watchModemInputs(uart.sink.get());
      }
      break;
    case 3: {
      std::uint8_t before = uart.lineControl;
      uart.lineControl = value;
      // The speed takes effect when the divisor latch closes.
      if ((before & lcrDlab) && !(value & lcrDlab) && uart.divisor != 0)
        uart.line->setSpeed(115200u / uart.divisor);
      if ((before & 0x3F) != (value & 0x3F))
        uart.line->setFraming(5 + (value & 0x03), parityOf(value), (value & 0x04) ? 2 : 1);
      break;
    }
    case 4: {
      std::uint8_t before = uart.modemControl;
      uart.modemControl = value & 0x1F;
      if ((before ^ value) & (mcrDtr | mcrRts))
        uart.line->setModemControl(value & mcrDtr, value & mcrRts);
      break;
    }
    default:
      break;
  }
}

void VirtualPc::writeSpeakerGate(std::uint8_t value) {
  bool wasOn = (speakerGate_ & 0x03) == 0x03;
  speakerGate_ = value;
  bool isOn = (value & 0x03) == 0x03;
  if (wasOn == isOn || !toneListener_) return;
  std::uint32_t divisor = pit_.toneDivisor();
  toneListener_(isOn && divisor ? Pit8254::inputHz / divisor : 0.0);
}

void VirtualPc::modemInputsChanged(int index, std::uint8_t inputs, std::int64_t timeNs) {
  // The handler runs holding the state, as an interrupt holds the processor:
  // the main program's port accesses wait until it has finished.
  std::lock_guard lock(stateMutex_);
  Uart& uart = *uarts_[index];
  inputs &= modemInput::all;
  uart.deltas |= deltaBits(uart.inputs, inputs);
  uart.inputs = inputs;
  bool raised = (uart.interruptEnable & ierModemStatus) && uart.deltas;
  bool gated = uart.modemControl & mcrOut2;
  bool unmasked = !(picMask_ & (1u << uartIrqs[index]));
  InterruptHandler handler = raised && gated && unmasked ? vectors_[uartIrqs[index] + 8] : nullptr;
  if (!handler) return;
  servingChangeAt = &timeNs;
  handler();
  servingChangeAt = nullptr;
  sampleWakeSignal().notify();
}

InterruptHandler VirtualPc::vector(int number) {
  std::lock_guard lock(stateMutex_);
  return vectors_[number & 0xFF];
}

void VirtualPc::setVector(int number, InterruptHandler handler) {
  std::lock_guard lock(stateMutex_);
  vectors_[number & 0xFF] = handler;
}

int VirtualPc::lock(const void* address, std::size_t size) {
  // Paging cannot delay an interrupt here the way it could under a DOS host;
  // locking only keeps the capture path resident where the limits allow.
  ::mlock(address, size);
  return 0;
}

void VirtualPc::serviceLines() {
  // Not under the state lock: a line that takes its device down waits for its
  // watcher, whose handler may be waiting for that lock.
  std::array<SerialLine*, 4> lines{};
  {
    std::lock_guard lock(stateMutex_);
    for (std::size_t i = 0; i < uarts_.size(); ++i)
      if (uarts_[i]) lines[i] = uarts_[i]->line.get();
  }
  for (SerialLine* line : lines)
    if (line) line->serviceDevice();
}

std::uint64_t VirtualPc::missedModemChanges() {
  std::lock_guard lock(stateMutex_);
  std::uint64_t missed = 0;
  for (auto& uart : uarts_)
    if (uart) missed += uart->line->missedChanges();
  return missed;
}

std::uint8_t VirtualPc::picMask() {
  std::lock_guard lock(stateMutex_);
  return picMask_;
}

}  // namespace zembrix
