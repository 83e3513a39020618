#include "ui/decoder_status.h"

#include <cstdio>
#include <string>

#include "decode/capture.h"
#include "display/screen_text.h"
#include "platform/common/screen_map.h"
#include "platform/common/settings.h"

namespace zembrix {
namespace {

constexpr std::uint32_t fewGoodMessages = 20;

}  // namespace

void DecoderStatusLine::showDecoderStatus(std::string_view typeName, const DecoderStatusInputs& inputs) {
  const Settings& s = settings();
  if (statusStarted_ == 0) {
    statusStarted_ = lastQualityTime_ = inputs.now;
    lastGoodCount_ = inputs.goodMessages;
    writeAt(layout::statusRow, layout::receiverTypeColumn, typeName, s.normalColour);
    writeAt(layout::statusRow, layout::scannerLabelColumn, "Scanner:", s.quietColour);
    writeAt(layout::statusRow, layout::decoderStateColumn, "Status: Please  Acc: Wait %", s.quietColour);
    return;
  }
  if (inputs.now - lastQualityTime_ >= 2 || inputs.inputEnded) showQuality(inputs);
  char description[32];
  std::snprintf(description, sizeof description, "%-*.*s", 27, 27,
                inputs.description ? inputs.description : "Analyzing");
  writeAt(layout::statusRow, layout::descriptionColumn, description, s.normalColour);
  writeAt(layout::statusRow, layout::descriptionTailColumn, "    ", s.normalColour);
  showCorrecting(inputs);
  showAddressing(inputs);
  showMask(inputs);
}

// Column 80, the mask's, is the row's one free cell: the two letters stand in
// the blanks after the description, as the correction mark does.
void DecoderStatusLine::showAddressing(const DecoderStatusInputs& inputs) {
  if (inputs.addressingDecided && inputs.extendedAddressing)
    writeAt(layout::statusRow, layout::addressingColumn, "EA", settings().normalColour);
}

// In the blanks after the description, where it shows whatever the description's length.
void DecoderStatusLine::showCorrecting(const DecoderStatusInputs& inputs) {
  if (inputs.correcting) writeAt(layout::statusRow, layout::correctingColumn, "C", settings().normalColour);
}

// Column 80 is the one cell of the row nothing else writes, so the mask takes a letter.
void DecoderStatusLine::showMask(const DecoderStatusInputs& inputs) {
  const Settings& s = settings();
  writeAt(layout::statusRow, layout::maskColumn, maskLetter(inputs.mask, inputs.maskDecided),
          inputs.maskDecided ? s.normalColour : s.quietColour);
}

void DecoderStatusLine::showSlicerPolarity(bool inverted) {
  writeAt(layout::statusRow, layout::slicerPolarityColumn, inverted ? "INVERT" : "NORMAL", settings().normalColour);
}

// Once the input is over nothing more can arrive: the label says so instead of a
// pin hint that reads like a wiring fault, and the figure is the whole input's.
void DecoderStatusLine::showInputEnded(const DecoderStatusInputs& inputs) {
  if (endShown_) return;
  endShown_ = true;
  const Settings& s = settings();
  const std::uint32_t total = inputs.goodMessages + inputs.badMessages;
  const double quality = total ? 100.0 * inputs.goodMessages / total : 0.0;
  const std::uint16_t colour = total == 0 ? s.errorColour : quality > 80.0 ? s.normalColour : s.warnColour;
  writeAt(layout::statusRow, layout::qualityLabelColumn, "Ended  ", colour);
  char figure[16];
  std::snprintf(figure, sizeof figure, "%5.1f", quality);
  writeAt(layout::statusRow, layout::qualityFigureColumn, figure, colour);
}

void DecoderStatusLine::showQuality(const DecoderStatusInputs& inputs) {
  if (inputs.inputEnded) {
    showInputEnded(inputs);
    return;
  }
  const Settings& s = settings();
  double quality = 0.0;
  std::uint16_t colour = s.errorColour;
  if (inputs.goodMessages > lastGoodCount_ + fewGoodMessages) {
    quality = 100.0 * inputs.goodMessages / (static_cast<double>(inputs.goodMessages) + inputs.badMessages);
    bool high = quality > 80.0;
    colour = high ? s.normalColour : s.warnColour;
    writeAt(layout::statusRow, layout::qualityLabelColumn, high ? "Hi-Qual" : "DX Rcv ", colour);
  } else {
    std::uint16_t pin = s.pinMask.load();
    bool moved = (capture_.seenLow().load() & pin) && (capture_.seenHigh().load() & pin);
    writeAt(layout::statusRow, layout::qualityLabelColumn,
            moved ? std::string_view("sig?inv") : std::string_view(s.pinHint), colour);
  }
  // Reset at every update, so that the hint tells of the last interval alone:
  // a signal that stops after good messages shows as gone, not as moving.
  capture_.seenLow() = 0;
  capture_.seenHigh() = 0;
  char figure[16];
  std::snprintf(figure, sizeof figure, "%5.1f", quality);
  writeAt(layout::statusRow, layout::qualityFigureColumn, figure, colour);
  lastQualityTime_ = inputs.now;
  lastGoodCount_ = inputs.goodMessages;
  if (inputs.dataLost > 1) {
    char lost[40];
    std::snprintf(lost, sizeof lost, "Data Lost %lu times!", static_cast<unsigned long>(inputs.dataLost));
    writeAt(layout::systemRow, layout::dataLostColumn, lost, s.errorColour);
  }
}

std::string frequencyControlNotice(double errorHz, double errorPpm) {
  char text[96];
  std::snprintf(text, sizeof text, "IQ control channel found %+.0f Hz off (%+.2f ppm)", errorHz,
                errorPpm);
  return text;
}

}  // namespace zembrix
