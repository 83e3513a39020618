// The slicer on audio, wired as start-up does: an audio line drives COM1's pin
// on a virtual PC, which is the program's machine while this exists, and the
// edge capture runs on COM1. The machine found is put back at the end.
#pragma once

#include <memory>

#include "decode/audio_line.h"
#include "decode/capture.h"
#include "platform/common/settings.h"
#include "platform/devices/audio_source.h"
#include "platform/pc/machine.h"
#include "platform/pc/pc_ports.h"
#include "platform/pc/virtual_pc.h"
#include "serial/com_port.h"

namespace zembrix::testing {

class AudioSlicerPc {
 public:
  explicit AudioSlicerPc(std::unique_ptr<AudioSource> source, int bitRate = 9600)
      : unplugged_(std::make_unique<AudioLine>(std::move(source), bitRate, settings().pinMask, 0)),
        line_(*unplugged_),
        pc_(line_.sampleClock(),
            [this](int com) -> std::unique_ptr<SerialLine> { return com == 1 ? std::move(unplugged_) : nullptr; }) {
    machine() = Machine{&pc_, &pc_, &pc_};
    port_ = std::make_unique<ComPort>(1);
    pcPort::programEdgeTimer();
    programCapture().start(port_.get());
  }
  ~AudioSlicerPc() {
    // The port gives back its interrupt vector on this machine first.
    port_.reset();
    machine() = previous_;
  }
  AudioSlicerPc(const AudioSlicerPc&) = delete;
  AudioSlicerPc& operator=(const AudioSlicerPc&) = delete;

  AudioLine& line() { return line_; }

 private:
  Machine previous_ = machine();
  std::unique_ptr<AudioLine> unplugged_;  // until COM1 takes it
  AudioLine& line_;
  VirtualPc pc_;
  std::unique_ptr<ComPort> port_;
};

}  // namespace zembrix::testing
