// Edge samples into the control-channel decoder: any stream of samples, at
// either bit rate and under any mask mode, gives only well-formed messages,
// and the decoder's counts agree with what it handed over.
#include <cstring>

#include "decode/control_channel_decoder.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zembrix;
  using namespace zembrix::fuzzing;
  if (size == 0) return 0;
  constexpr MaskMode modes[] = {MaskMode::automatic, MaskMode::esk, MaskMode::none};
  const int bitRate = (data[0] & 1) != 0 ? 4800 : 9600;
  const MaskMode mode = modes[(data[0] >> 1) % 3];
  std::uint32_t handed = 0;
  std::uint32_t withErrors = 0;
  ControlChannelDecoder decoder(bitRate, [&](const ControlMessage& message) {
    ++handed;
    if (message.hasErrors) ++withErrors;
    require((message.raw >> 28) == 0 && (message.word >> 28) == 0, "a message wider than 28 bits");
    require(message.channel == ((message.raw >> 15) & 0x1F), "channel field");
    require(message.group == (message.raw & 0x7FF), "group field");
  }, mode);
  for (std::size_t i = 1; i + 1 < size; i += 2) {
    std::uint16_t sample;
    std::memcpy(&sample, data + i, sizeof sample);
    decoder.processSample(sample);
  }
  decoder.finish();
  require(handed == decoder.messages(), "the message count differs from the messages handed over");
  require(withErrors == decoder.badMessages(), "the bad-message count differs");
  require(decoder.messages() <= 2 * decoder.framesAccepted() + 2, "more messages than frames carry");
  return 0;
}
