// Row 1: how well the control channel is decoded, or whether the slicer
// input moves at all when nothing decodes.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "decode/capture.h"
#include "decode/message_mask.h"

namespace zembrix {

struct DecoderStatusInputs {
  std::time_t now = 0;
  std::uint32_t goodMessages = 0;
  std::uint32_t badMessages = 0;
  std::uint32_t dataLost = 0;
  // The followed system's description; null while there is no system object.
  const char* description = nullptr;
  // The input is over (a recording or a pipe read to its end): the figures are brought
  // up to date however soon after the last update, as nothing follows.
  bool inputEnded = false;
  // The message mask in use, and whether site messages (or the operator) decided it.
  std::uint32_t mask = eskMask;
  bool maskDecided = false;
  bool correcting = false;  // correction mode
  // The site's addressing, and whether site messages (or the operator) decided it.
  bool extendedAddressing = false;
  bool addressingDecided = false;
};

// Row 43's word on the IQ control channel's frequency error, e.g.
// "IQ control channel found +1234 Hz off (+1.45 ppm)".
std::string frequencyControlNotice(double errorHz, double errorPpm);

class DecoderStatusLine {
 public:
  // capture: whose pin activity the hint tells of.
  explicit DecoderStatusLine(EdgeCapture& capture = programCapture()) : capture_(capture) {}

  void showDecoderStatus(std::string_view typeName, const DecoderStatusInputs& inputs);
  // The polarity the decoder turned the slicer to on its own.
  void showSlicerPolarity(bool inverted);

 private:
  void showQuality(const DecoderStatusInputs& inputs);
  void showMask(const DecoderStatusInputs& inputs);
  void showCorrecting(const DecoderStatusInputs& inputs);
  void showAddressing(const DecoderStatusInputs& inputs);
  void showInputEnded(const DecoderStatusInputs& inputs);

  EdgeCapture& capture_;
  std::time_t statusStarted_ = 0;
  std::time_t lastQualityTime_ = 0;
  std::uint32_t lastGoodCount_ = 0;
  bool endShown_ = false;
};

}  // namespace zembrix
