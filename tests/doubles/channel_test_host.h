// A followed system for channel-record tests: a small channel table, the tone
// fields, the threshold, seekNew and both clocks, all set by the test. Installs
// itself as the current system's seam and puts the previous one back.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "system/channel_host.h"
#include "system/frequency_assignment.h"

namespace zembrix::testing {

class ChannelTestHost : public ChannelHost {
 public:
  // Channels numbered 1 up on rows 6 up, all with the same frequency text.
  explicit ChannelTestHost(int channelCount = 0, const char* frequencyText = "851.0125") : channels(channelCount) {
    previous_ = channelHost();
    setChannelHost(this);
    for (int i = 0; i < channelCount; ++i) {
      channels[i].init(i, static_cast<std::uint16_t>(i + 1), noSecondNumber, frequencyText, '8');
    }
  }
  ~ChannelTestHost() override { setChannelHost(previous_); }
  ChannelTestHost(const ChannelTestHost&) = delete;
  ChannelTestHost& operator=(const ChannelTestHost&) = delete;

  std::span<frequencyAssignment> channelTable() override { return channels; }
  ToneFields toneFields() override { return {toneStartTime, toneStartCount, toneLength}; }
  std::uint8_t scanThreshold() const override { return threshold; }
  bool seekNew() const override { return seekNewOn; }
  std::uint32_t messageCount() const override { return messages; }
  std::uint32_t now() const override { return clock; }

  // The periodic update's pass over the table, at the given message count.
  void visitAt(std::uint32_t messageCount) {
    messages = messageCount;
    for (frequencyAssignment& channel : channels) channel.housekeeping();
  }

  std::vector<frequencyAssignment> channels;
  std::uint32_t toneStartTime = 0;
  std::uint32_t toneStartCount = 0;
  std::uint32_t toneLength = 0;
  std::uint8_t threshold = defaultScanThreshold;
  bool seekNewOn = false;
  std::uint32_t messages = 0;
  std::uint32_t clock = 0;

 private:
  ChannelHost* previous_ = nullptr;
};

}  // namespace zembrix::testing
