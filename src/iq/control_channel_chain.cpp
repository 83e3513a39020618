#include "iq/control_channel_chain.h"

#include <liquid/liquid.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zembrix {
namespace {

// The first stage brings the span down to no less than this, the second to no less than the audio rate.
constexpr double firstStageRateHz = 96'000;
constexpr double audioRateFloorHz = 48'000;
constexpr float stopBandDb = 60;
// What the channel filter passes either side of the channel's middle.
constexpr double channelPassHz = 11'000;
constexpr double channelStopHz = 18'000;
// The frequency control measures the audio's mean over windows of this length.
constexpr double afcWindowSeconds = 0.25;
// Each window moves the mixer by this share of what it measured: the error
// settles within a few seconds, and the data's own imbalance averages out.
constexpr double afcLoopGain = 0.25;
constexpr std::size_t windowsToMeasure = 4;
// Audio beyond this (7.5 kHz of deviation) is a click, not the channel.
constexpr float clickLimit = 1.5f;

unsigned taps(double transitionHz, double rateHz) {
  float length = estimate_req_filter_len(static_cast<float>(transitionHz / rateHz), stopBandDb);
  return std::max(3u, static_cast<unsigned>(std::ceil(length)) | 1u);
}

std::vector<float> lowPass(unsigned length, double cutoffHz, double rateHz) {
  std::vector<float> h(length);
  liquid_firdes_kaiser(length, static_cast<float>(cutoffHz / rateHz), stopBandDb, 0, h.data());
  float sum = 0;
  for (float tap : h) sum += tap;
  for (float& tap : h) tap /= sum;
  return h;
}

std::string megahertz(double hz) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f MHz", hz / 1e6);
  return text;
}

// Decimates the whole steps of input into output (sized to them) and keeps the rest of input.
void decimateInto(firdecim_crcf decimator, std::vector<IqSample>& input, unsigned factor,
                  std::vector<IqSample>& output) {
  if (output.empty()) return;
  firdecim_crcf_execute_block(decimator, input.data(), static_cast<unsigned>(output.size()), output.data());
  input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(output.size() * factor));
}

}  // namespace

// The liquid objects, kept out of the header.
struct ControlChannelChain::Liquid {
  nco_crcf mixer = nullptr;
  firdecim_crcf channelDecimator = nullptr;
  firfilt_crcf channelFilter = nullptr;
  freqdem demodulator = nullptr;
  ~Liquid() {
    if (mixer) nco_crcf_destroy(mixer);
    if (channelDecimator) firdecim_crcf_destroy(channelDecimator);
    if (channelFilter) firfilt_crcf_destroy(channelFilter);
    if (demodulator) freqdem_destroy(demodulator);
  }
};

std::string ControlChannelChain::checkFit(const IqSpan& span, double channelHz) {
  char rate[32];
  std::snprintf(rate, sizeof rate, "%.0f", span.sampleRateHz);
  if (!(span.sampleRateHz >= lowestRateHz))
    return std::string("IQ sample rate ") + rate + " S/s is too low: a control channel needs at least " +
           std::to_string(static_cast<long>(lowestRateHz)) + " S/s";
  if (span.sampleRateHz > highestRateHz)
    return std::string("IQ sample rate ") + rate + " S/s is above " +
           std::to_string(static_cast<long>(highestRateHz)) + " S/s";
  if (!span.holds(channelHz, channelHalfWidthHz))
    return "control channel " + megahertz(channelHz) + " lies outside the IQ span of " +
           megahertz(span.centreHz - span.sampleRateHz / 2) + " to " +
           megahertz(span.centreHz + span.sampleRateHz / 2) + " (it needs " +
           std::to_string(static_cast<long>(channelHalfWidthHz / 1000)) + " kHz of room either side)";
  return {};
}

ControlChannelChain::ControlChannelChain(const IqSpan& span, double channelHz, AudioSink sink)
    : span_(span),
      offsetHz_(channelHz - span.centreHz),
      sink_(std::move(sink)),
      firstDecimation_(std::max(1u, static_cast<unsigned>(span.sampleRateHz / firstStageRateHz))),
      secondDecimation_(1),
      liquid_(std::make_unique<Liquid>()) {
  mixerRateHz_ = span.sampleRateHz / firstDecimation_;
  secondDecimation_ = std::max(1u, static_cast<unsigned>(mixerRateHz_ / audioRateFloorHz));
  audioRateHz_ = mixerRateHz_ / secondDecimation_;

  const unsigned firstLength =
      firstDecimation_ > 1 ? taps(mixerRateHz_ - 2 * (channelPassHz + afcRangeHz), span.sampleRateHz) : 0;
  if (firstDecimation_ > 1) {
    // A band-pass around the channel, computed only at the decimated rate:
    // the mixer then works on a small share of the samples.
    const unsigned length = firstLength;
    std::vector<float> h = lowPass(length, mixerRateHz_ / 2, span.sampleRateHz);
    std::vector<IqSample> shifted(length);
    const double step = 2 * std::numbers::pi * offsetHz_ / span.sampleRateHz;
    for (unsigned k = 0; k < length; ++k) shifted[k] = h[k] * std::polar(1.0f, static_cast<float>(step * k));
    firstStage_ = std::make_unique<BandPassDecimator>(shifted, firstDecimation_);
  }
  liquid_->mixer = nco_crcf_create(LIQUID_VCO);
  const unsigned channelLength = taps(channelStopHz - channelPassHz, mixerRateHz_);
  std::vector<float> channelTaps = lowPass(channelLength, (channelPassHz + channelStopHz) / 2, mixerRateHz_);
  if (secondDecimation_ > 1)
    liquid_->channelDecimator = firdecim_crcf_create(secondDecimation_, channelTaps.data(), channelLength);
  else
    liquid_->channelFilter = firfilt_crcf_create(channelTaps.data(), channelLength);
  warmUpSamples_ = firstLength / (firstDecimation_ * secondDecimation_) + channelLength / secondDecimation_ + 1;
  liquid_->demodulator = freqdem_create(static_cast<float>(fullScaleDeviationHz / audioRateHz_));
  retune();
}

ControlChannelChain::~ControlChannelChain() = default;

// After the band-pass the channel still turns at its offset, aliased to the
// decimated rate; the mixer takes that out together with the measured error.
void ControlChannelChain::retune() {
  const double hz = offsetHz_ + correctionHz_;
  nco_crcf_set_frequency(liquid_->mixer, static_cast<float>(2 * std::numbers::pi * hz / mixerRateHz_));
}

void ControlChannelChain::takeIqBlock(std::span<const IqSample> block) {
  if (firstDecimation_ == 1) {
    decimated_.assign(block.begin(), block.end());
  } else {
    decimated_.clear();
    firstStage_->process(block, decimated_);
  }
  demodulate();
}

void ControlChannelChain::demodulate() {
  if (decimated_.empty()) return;
  nco_crcf_mix_block_down(liquid_->mixer, decimated_.data(), decimated_.data(),
                          static_cast<unsigned>(decimated_.size()));
  if (liquid_->channelDecimator) {
    channel_.insert(channel_.end(), decimated_.begin(), decimated_.end());
    filtered_.resize(channel_.size() / secondDecimation_);
    decimateInto(liquid_->channelDecimator, channel_, secondDecimation_, filtered_);
  } else {
    filtered_.resize(decimated_.size());
    firfilt_crcf_execute_block(liquid_->channelFilter, decimated_.data(), static_cast<unsigned>(decimated_.size()),
                               filtered_.data());
  }
  audio_.resize(filtered_.size());
  if (filtered_.empty()) return;
  freqdem_demodulate_block(liquid_->demodulator, filtered_.data(), static_cast<unsigned>(filtered_.size()),
                           audio_.data());
  quietenStart();
  // A click (the phase jumping by half a turn in noise) would otherwise stand
  // out far beyond any deviation the channel carries.
  for (float& sample : audio_) sample = std::clamp(sample, -clickLimit, clickLimit);
  measureFrequency(audio_);
  sink_(audio_);
}

// Until the filters are full their output is the ramp of their own start,
// whose phase turns at random: silence instead, so the slicer never takes it for a signal.
void ControlChannelChain::quietenStart() {
  const std::size_t silent = std::min(warmUpSamples_, audio_.size());
  std::fill_n(audio_.begin(), silent, 0.0f);
  warmUpSamples_ -= silent;
}

// FM audio's mean is the carrier's distance from where the mixer put it.
void ControlChannelChain::measureFrequency(std::span<const float> audio) {
  const std::size_t window = static_cast<std::size_t>(afcWindowSeconds * audioRateHz_);
  for (float sample : audio) {
    windowSum_ += sample;
    if (++windowSamples_ < window) continue;
    const double residualHz = windowSum_ / static_cast<double>(windowSamples_) * fullScaleDeviationHz;
    windowSum_ = 0;
    windowSamples_ = 0;
    correctionHz_ = std::clamp(correctionHz_ + afcLoopGain * residualHz, -afcRangeHz, afcRangeHz);
    retune();
    errorHz_.store(correctionHz_ + residualHz, std::memory_order_relaxed);
    if (++windowsMeasured_ >= windowsToMeasure) measured_.store(true, std::memory_order_relaxed);
  }
}

AfcFigures ControlChannelChain::afc() const {
  AfcFigures figures;
  figures.errorHz = errorHz_.load(std::memory_order_relaxed);
  figures.measured = measured_.load(std::memory_order_relaxed);
  const double channelHz = span_.centreHz + offsetHz_;
  if (span_.centreHz > 0) figures.errorPpm = figures.errorHz / channelHz * 1e6;
  return figures;
}

}  // namespace zembrix
