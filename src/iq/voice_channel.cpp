#include "iq/voice_channel.h"

#include <liquid/liquid.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "iq/low_pass_taps.h"

#include "iq/band_pass_decimator.h"

namespace zembrix {

namespace {

using Complex = std::complex<float>;

constexpr double audioRate = VoiceChannelDemod::audioRateHz;
constexpr float stopbandDb = 60;
// Audio: below the voice band lies the drift of a mistuned channel, above it
// the 4800 Hz dotting that closes each transmission.
constexpr double voiceLowHz = 250;
constexpr double voiceHighHz = 3'000;
constexpr unsigned voiceLowPassOrder = 6;
constexpr float voiceLowPassRippleDb = 0.5;
// Full deviation at 1 kHz, after the de-emphasis, is half the 16-bit range.
constexpr float audioFullScale = 16384;
// The squelch judges the channel's envelope in blocks of 5 ms: an FM carrier's
// is flat, noise's spreads as far as its mean. Its variance over the squared
// mean is 2 / SNR for a carrier, 1 for noise alone.
constexpr std::size_t squelchBlock = 240;
constexpr double squelchOpenBelow = 0.3;   // about 8 dB of carrier over noise
constexpr double squelchCloseAbove = 0.5;  // about 6 dB
constexpr double spanUsableFraction = 0.45;  // either side of the centre, clear of the roll-off

template <auto destroy, typename Object>
struct Liquid {
  Object object = nullptr;
  Liquid() = default;
  explicit Liquid(Object o) : object(o) {}
  Liquid(const Liquid&) = delete;
  Liquid& operator=(const Liquid&) = delete;
  ~Liquid() {
    if (object) destroy(object);
  }
  void reset(Object o) {
    if (object) destroy(object);
    object = o;
  }
  operator Object() const { return object; }
};



// How the channel comes down from the span's rate: two integer decimations
// (the first run straight on the span, its taps turned to the channel), a
// resampler only when the span's rate is no whole multiple of the rate the
// channel is demodulated at, and that rate as low as the channel allows, so
// that the per-sample stages after it see few samples.
struct DecimationPlan {
  double demodRateHz;
  unsigned first;
  unsigned second;
  bool resample;
};

DecimationPlan planFor(const VoiceChannelOptions& options) {
  DecimationPlan plan{};
  plan.demodRateHz = options.channelBandwidthHz <= 12'500 ? audioRate / 2 : audioRate;
  const double ratio = options.sampleRateHz / plan.demodRateHz;
  const auto total = std::max(1u, static_cast<unsigned>(std::floor(ratio + 1e-9)));
  plan.resample = std::abs(ratio - total) > 1e-9 * ratio;
  plan.second = 1;
  for (unsigned factor : {5u, 4u, 6u, 3u, 8u, 10u, 2u}) {
    if (total % factor == 0 && total / factor >= 2) {
      plan.second = factor;
      break;
    }
  }
  plan.first = total / plan.second;
  return plan;
}

std::vector<Complex> asComplex(const std::vector<float>& taps) { return {taps.begin(), taps.end()}; }

}  // namespace

// One tuned channel, its stages in order.
class VoiceChannelDemod::Chain {
 public:
  Chain(const VoiceChannelOptions& options, double offsetHz)
      : plan_(planFor(options)),
        firstRateHz_(options.sampleRateHz / plan_.first),
        secondRateHz_(firstRateHz_ / plan_.second),
        upsampling_(static_cast<unsigned>(audioRate / plan_.demodRateHz)),
        squelchSamples_(squelchBlock / upsampling_) {
    const double passHz = 0.55 * options.channelBandwidthHz;
    makeMixing(passHz, 2 * std::numbers::pi * offsetHz / options.sampleRateHz, options.sampleRateHz);
    second_ = std::make_unique<BandPassDecimator>(
        asComplex(lowPassTaps(passHz, secondRateHz_ - passHz, firstRateHz_, stopbandDb)), plan_.second);
    if (plan_.resample)
      resampler_.reset(resamp_crcf_create(static_cast<float>(plan_.demodRateHz / secondRateHz_), 12,
                                          static_cast<float>(plan_.demodRateHz / 2 / secondRateHz_), stopbandDb, 32));
    channelFilter_ = std::make_unique<BandPassDecimator>(
        asComplex(lowPassTaps(0.42 * options.channelBandwidthHz, 0.58 * options.channelBandwidthHz, plan_.demodRateHz, stopbandDb)), 1);
    demodulator_.reset(freqdem_create(static_cast<float>(options.channelBandwidthHz / 5 / plan_.demodRateHz)));
    makeAudioFilters(options.deemphasisSeconds);
  }

  bool squelchOpen() const { return squelchOpen_; }

  void process(std::span<const Complex> iq, std::vector<std::int16_t>& audio) {
    decimate(iq);
    channel_.clear();
    if (!atDemodRate().empty()) channelFilter_->process(atDemodRate(), channel_);
    levels_.resize(channel_.size());
    if (channel_.empty()) return;
    const auto count = static_cast<unsigned>(channel_.size());
    freqdem_demodulate_block(demodulator_, channel_.data(), count, levels_.data());
    iirfilt_rrrf_execute_block(highPass_, levels_.data(), count, levels_.data());
    iirfilt_rrrf_execute_block(deemphasis_, levels_.data(), count, levels_.data());
    iirfilt_rrrf_execute_block(lowPass_, levels_.data(), count, levels_.data());
    takeLevels(audio);
  }

 private:
  // With the taps turned to the channel's offset, the first stage takes the
  // channel straight from the span, and the phase left over is taken off at
  // its lower rate, so the full-rate input sees no oscillator at all.
  void makeMixing(double passHz, double radiansPerSample, double rateHz) {
    mixer_.reset(nco_crcf_create(LIQUID_NCO));
    const double leftOver = std::remainder(radiansPerSample * plan_.first, 2 * std::numbers::pi);
    nco_crcf_set_frequency(mixer_, static_cast<float>(plan_.first > 1 ? leftOver : radiansPerSample));
    if (plan_.first == 1) return;
    std::vector<float> taps = lowPassTaps(passHz, firstRateHz_ - passHz, rateHz, stopbandDb);
    std::vector<Complex> turned(taps.size());
    for (std::size_t k = 0; k < taps.size(); ++k)
      turned[k] = taps[k] * std::polar(1.0f, static_cast<float>(std::remainder(radiansPerSample * static_cast<double>(k),
                                                                                  2 * std::numbers::pi)));
    first_ = std::make_unique<BandPassDecimator>(turned, plan_.first);
  }

  void makeAudioFilters(double deemphasisSeconds) {
    const double rate = plan_.demodRateHz;
    highPass_.reset(iirfilt_rrrf_create_prototype(LIQUID_IIRDES_BUTTER, LIQUID_IIRDES_HIGHPASS, LIQUID_IIRDES_SOS, 2,
                                                  static_cast<float>(voiceLowHz / rate), 0, 1, stopbandDb));
    // One pole at 1 / (2 pi tau), its gain made 1 at 1 kHz.
    const double pole = std::exp(-1 / (deemphasisSeconds * rate));
    const double at1kHz = std::abs((1 - pole) / (1.0 - pole * std::polar(1.0, -2 * std::numbers::pi * 1000 / rate)));
    float b[] = {static_cast<float>((1 - pole) / at1kHz)};
    float a[] = {1, static_cast<float>(-pole)};
    deemphasis_.reset(iirfilt_rrrf_create(b, 1, a, 2));
    lowPass_.reset(iirfilt_rrrf_create_prototype(LIQUID_IIRDES_ELLIP, LIQUID_IIRDES_LOWPASS, LIQUID_IIRDES_SOS,
                                                 voiceLowPassOrder, static_cast<float>(voiceHighHz / rate), 0,
                                                 voiceLowPassRippleDb, stopbandDb));
    // The voice band is far below the images of the lower rate, so a short
    // interpolator takes them out.
    if (upsampling_ > 1) upsampler_.reset(firinterp_rrrf_create_kaiser(upsampling_, 8, stopbandDb));
  }

  void decimate(std::span<const Complex> iq) {
    firstOut_.clear();
    if (first_) {
      first_->process(iq, firstOut_);
    } else {
      firstOut_.assign(iq.begin(), iq.end());
    }
    if (!firstOut_.empty())
      nco_crcf_mix_block_down(mixer_, firstOut_.data(), firstOut_.data(), static_cast<unsigned>(firstOut_.size()));
    secondOut_.clear();
    second_->process(firstOut_, secondOut_);
    if (!resampler_ || secondOut_.empty()) return;
    unsigned made = 0;
    resampled_.resize(secondOut_.size() * 2 + 4);
    resamp_crcf_execute_block(resampler_, secondOut_.data(), static_cast<unsigned>(secondOut_.size()),
                              resampled_.data(), &made);
    resampled_.resize(made);
  }

  std::span<const Complex> atDemodRate() const { return resampler_ ? resampled_ : secondOut_; }

  // The squelch is judged on whole blocks; their audio goes out at the audio rate.
  void takeLevels(std::vector<std::int16_t>& audio) {
    std::size_t at = 0;
    while (at < levels_.size()) {
      const std::size_t taken = std::min(levels_.size() - at, squelchSamples_ - blockFill_);
      std::copy_n(levels_.begin() + static_cast<std::ptrdiff_t>(at), taken, block_.begin() + static_cast<std::ptrdiff_t>(blockFill_));
      for (std::size_t k = at; k < at + taken; ++k) {
        const double power = std::norm(channel_[k]);
        powerSum_ += power;
        powerSquaredSum_ += power * power;
      }
      blockFill_ += taken;
      at += taken;
      if (blockFill_ == squelchSamples_) finishBlock(audio);
    }
  }

  void finishBlock(std::vector<std::int16_t>& audio) {
    judgeSquelch();
    std::array<float, squelchBlock> out;
    if (upsampler_) {
      firinterp_rrrf_execute_block(upsampler_, block_.data(), static_cast<unsigned>(squelchSamples_), out.data());
    } else {
      std::copy_n(block_.begin(), squelchBlock, out.begin());
    }
    for (float level : out) {
      const float scaled = squelchOpen_ ? std::clamp(level * audioFullScale, -32767.0f, 32767.0f) : 0.0f;
      audio.push_back(static_cast<std::int16_t>(std::lrint(scaled)));
    }
    blockFill_ = 0;
  }

  void judgeSquelch() {
    const double samples = static_cast<double>(squelchSamples_);
    const double mean = powerSum_ / samples;
    const double spread = mean > 0 ? (powerSquaredSum_ / samples - mean * mean) / (mean * mean) : 1.0;
    if (squelchOpen_ ? spread > squelchCloseAbove : spread < squelchOpenBelow) squelchOpen_ = !squelchOpen_;
    powerSum_ = powerSquaredSum_ = 0;
  }

  DecimationPlan plan_;
  double firstRateHz_;
  double secondRateHz_;
  unsigned upsampling_;
  std::size_t squelchSamples_;
  std::unique_ptr<BandPassDecimator> first_;
  Liquid<nco_crcf_destroy, nco_crcf> mixer_;
  std::unique_ptr<BandPassDecimator> second_;
  Liquid<resamp_crcf_destroy, resamp_crcf> resampler_;
  std::unique_ptr<BandPassDecimator> channelFilter_;
  Liquid<freqdem_destroy, freqdem> demodulator_;
  Liquid<iirfilt_rrrf_destroy, iirfilt_rrrf> highPass_;
  Liquid<iirfilt_rrrf_destroy, iirfilt_rrrf> deemphasis_;
  Liquid<iirfilt_rrrf_destroy, iirfilt_rrrf> lowPass_;
  Liquid<firinterp_rrrf_destroy, firinterp_rrrf> upsampler_;
  std::vector<Complex> firstOut_;
  std::vector<Complex> secondOut_;
  std::vector<Complex> resampled_;
  std::vector<Complex> channel_;
  std::vector<float> levels_;
  std::array<float, squelchBlock> block_{};
  std::size_t blockFill_ = 0;
  double powerSum_ = 0;
  double powerSquaredSum_ = 0;
  bool squelchOpen_ = false;
};

VoiceChannelDemod::VoiceChannelDemod(const VoiceChannelOptions& options, AudioSink sink)
    : options_(options), sink_(std::move(sink)) {}

VoiceChannelDemod::~VoiceChannelDemod() = default;

bool VoiceChannelDemod::covers(double channelHz) const {
  const double reach = std::abs(channelHz - options_.centreHz) + options_.channelBandwidthHz / 2;
  return reach <= spanUsableFraction * options_.sampleRateHz;
}

bool VoiceChannelDemod::tune(double channelHz) {
  if (!covers(channelHz)) {
    park();
    return false;
  }
  chain_ = std::make_unique<Chain>(options_, channelHz - options_.centreHz);
  channelHz_ = channelHz;
  return true;
}

void VoiceChannelDemod::park() {
  chain_.reset();
  channelHz_ = 0;
}

bool VoiceChannelDemod::squelchOpen() const { return chain_ && chain_->squelchOpen(); }

std::size_t VoiceChannelDemod::audioSamplesDue(std::size_t inputSamples) {
  audioDue_ += static_cast<double>(inputSamples) * audioRate / options_.sampleRateHz;
  return static_cast<std::size_t>(std::max(0.0, std::floor(audioDue_)));
}

void VoiceChannelDemod::process(std::span<const Complex> iq) {
  const std::size_t due = audioSamplesDue(iq.size());
  if (!chain_) {
    emitSilence(due);
    return;
  }
  audio_.clear();
  chain_->process(iq, audio_);
  // The chain's blocks and filters hold some audio back; counted against what
  // is due, a later park stays in step.
  audioDue_ -= static_cast<double>(audio_.size());
  if (!audio_.empty()) sink_(audio_);
}

void VoiceChannelDemod::emitSilence(std::size_t count) {
  if (count == 0) return;
  audio_.assign(count, 0);
  audioDue_ -= static_cast<double>(count);
  sink_(audio_);
}

}  // namespace zembrix
