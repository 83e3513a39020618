// The control channel out of a wider IQ span: mixed down to 0 Hz, decimated
// with low-pass filters to an audio rate, FM-demodulated into the
// discriminator audio the slicer takes, with its frequency error measured
// from the audio's mean and taken out by the mixer.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "iq/band_pass_decimator.h"
#include "iq/iq_blocks.h"

namespace zembrix {

// The frequency control's figures: how far the control channel lies from
// where it was expected, as the mixer now follows it.
struct AfcFigures {
  double errorHz = 0;
  // Of the span's centre; 0 when the centre is not known.
  double errorPpm = 0;
  // Whether a second of audio has been measured.
  bool measured = false;
};

class ControlChannelChain : public IqBlockConsumer {
 public:
  using AudioSink = std::function<void(std::span<const float> audio)>;

  // Room a channel needs either side of its frequency inside the span.
  static constexpr double channelHalfWidthHz = 12'500;
  // The lowest and highest IQ rates the chain is made for.
  static constexpr double lowestRateHz = 2 * channelHalfWidthHz;
  static constexpr double highestRateHz = 20'000'000;
  // How far the frequency control follows a channel away from its frequency.
  static constexpr double afcRangeHz = 10'000;
  // Audio of this many Hz of deviation comes out at full scale.
  static constexpr double fullScaleDeviationHz = 5'000;

  // Empty when the channel fits the span, else why it does not.
  static std::string checkFit(const IqSpan& span, double channelHz);

  // span and channelHz must pass checkFit.
  ControlChannelChain(const IqSpan& span, double channelHz, AudioSink sink);
  ~ControlChannelChain() override;

  void takeIqBlock(std::span<const IqSample> block) override;
  double audioRateHz() const { return audioRateHz_; }
  // Safe to read on any thread.
  AfcFigures afc() const;
  // Decimation of the first stage (before the mixer) and of the second.
  unsigned firstDecimation() const { return firstDecimation_; }
  unsigned secondDecimation() const { return secondDecimation_; }

 private:
  struct Liquid;
  void demodulate();
  void quietenStart();
  void measureFrequency(std::span<const float> audio);
  void retune();

  IqSpan span_;
  double offsetHz_;
  AudioSink sink_;
  unsigned firstDecimation_;
  unsigned secondDecimation_;
  double mixerRateHz_;
  double audioRateHz_;
  std::unique_ptr<Liquid> liquid_;
  std::unique_ptr<BandPassDecimator> firstStage_;  // none when the span is narrow already
  std::vector<IqSample> decimated_;
  std::vector<IqSample> channel_;  // mixed, short of a whole second-stage step
  std::vector<IqSample> filtered_;
  std::vector<float> audio_;
  std::size_t warmUpSamples_ = 0;  // of audio still made by filters not yet full
  // The frequency control's loop: the sum of the audio over the current window.
  double windowSum_ = 0;
  std::size_t windowSamples_ = 0;
  std::size_t windowsMeasured_ = 0;
  double correctionHz_ = 0;
  std::atomic<double> errorHz_{0};
  std::atomic<bool> measured_{false};
};

}  // namespace zembrix
