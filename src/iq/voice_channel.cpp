#include "iq/voice_channel.h"

#include <liquid/liquid.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

namespace zembrix {

namespace {

using Complex = std::complex<float>;

constexpr double audioRate = VoiceChannelDemod::audioRateHz;
// The first decimation lands between this and twice it: high enough that its
// filter has a wide transition and few taps, low enough for the next stages.
constexpr double lowestFirstRateHz = 144'000;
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

std::vector<float> lowPassTaps(double passHz, double stopHz, double rateHz) {
  const float transition = static_cast<float>((stopHz - passHz) / rateHz);
  const unsigned length = std::max(3u, estimate_req_filter_len(transition, stopbandDb)) | 1u;
  std::vector<float> taps(length);
  liquid_firdes_kaiser(length, static_cast<float>((passHz + stopHz) / 2 / rateHz), stopbandDb, 0, taps.data());
  float sum = 0;
  for (float t : taps) sum += t;
  for (float& t : taps) t /= sum;
  return taps;
}


// The first stage's filter, run straight on the span. liquid-dsp's complex
// decimator copies every input sample into its window and multiplies without
// vector instructions in the packaged build; this one reads the block in
// place, eight lanes at a time in the compiler's vector types, and the
// benchmark shows it more than twice as fast.
class TranslatingDecimator {
 public:
  // taps as convolved: the first multiplies the newest sample.
  TranslatingDecimator(unsigned decimation, const std::vector<Complex>& taps)
      : decimation_(decimation), length_((taps.size() + lanePairs - 1) / lanePairs * lanePairs) {
    // Reversed, so that a tap lines up with the sample it multiplies, and
    // doubled into the real and the imaginary part's lanes.
    realTaps_.assign(2 * length_ / lanes, Lanes{});
    imaginaryTaps_.assign(2 * length_ / lanes, Lanes{});
    for (std::size_t k = 0; k < taps.size(); ++k) {
      const std::size_t j = 2 * (length_ - 1 - k);
      realTaps_[j / lanes][j % lanes] = realTaps_[j / lanes][j % lanes + 1] = taps[k].real();
      imaginaryTaps_[j / lanes][j % lanes] = imaginaryTaps_[j / lanes][j % lanes + 1] = taps[k].imag();
    }
    buffer_.assign(length_ - 1, Complex{});
    nextNewest_ = length_ - 1 + decimation_ - 1;
  }

  void process(std::span<const Complex> iq, std::vector<Complex>& out) {
    buffer_.insert(buffer_.end(), iq.begin(), iq.end());
    out.clear();
    for (; nextNewest_ < buffer_.size(); nextNewest_ += decimation_) out.push_back(outputAt(nextNewest_ + 1 - length_));
    const std::size_t consumed = nextNewest_ + 1 - length_;
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(consumed));
    nextNewest_ -= consumed;
  }

 private:
  static constexpr std::size_t lanes = 8;
  static constexpr std::size_t lanePairs = lanes / 2;
  using Lanes = float __attribute__((vector_size(lanes * sizeof(float))));

  // With x = a + ib and tap c + id: the real part is sum(ac) - sum(bd), the
  // imaginary sum(bc) + sum(ad); even lanes hold a, odd lanes b.
  Complex outputAt(std::size_t first) const {
    const float* x = reinterpret_cast<const float*>(buffer_.data() + first);
    Lanes byReal{};
    Lanes byImaginary{};
    for (std::size_t j = 0; j < 2 * length_; j += lanes) {
      Lanes samples;
      std::memcpy(&samples, x + j, sizeof samples);
      byReal += samples * realTaps_[j / lanes];
      byImaginary += samples * imaginaryTaps_[j / lanes];
    }
    float real = 0;
    float imaginary = 0;
    for (std::size_t l = 0; l < lanes; l += 2) {
      real += byReal[l] - byImaginary[l + 1];
      imaginary += byReal[l + 1] + byImaginary[l];
    }
    return {real, imaginary};
  }

  unsigned decimation_;
  std::size_t length_;
  std::vector<Lanes> realTaps_;
  std::vector<Lanes> imaginaryTaps_;
  std::vector<Complex> buffer_;
  std::size_t nextNewest_;
};

}  // namespace

// One tuned channel, its stages in order.
class VoiceChannelDemod::Chain {
 public:
  Chain(const VoiceChannelOptions& options, double offsetHz)
      : decimation_(std::max(1u, static_cast<unsigned>(options.sampleRateHz / lowestFirstRateHz))),
        firstRateHz_(options.sampleRateHz / decimation_),
        deviationHz_(options.channelBandwidthHz / 5) {
    const double passHz = 0.55 * options.channelBandwidthHz;
    const double radiansPerSample = 2 * std::numbers::pi * offsetHz / options.sampleRateHz;
    makeFirstStage(lowPassTaps(passHz, firstRateHz_ - passHz, options.sampleRateHz), radiansPerSample);
    resampler_.reset(resamp_crcf_create(
        static_cast<float>(audioRate / firstRateHz_), 12, static_cast<float>(audioRate / 2 / firstRateHz_),
        stopbandDb, 32));
    std::vector<float> channelTaps =
        lowPassTaps(0.42 * options.channelBandwidthHz, 0.58 * options.channelBandwidthHz, audioRate);
    channelFilter_.reset(
        firfilt_crcf_create(channelTaps.data(), static_cast<unsigned>(channelTaps.size())));
    demodulator_.reset(freqdem_create(static_cast<float>(deviationHz_ / audioRate)));
    makeAudioFilters(options.deemphasisSeconds);
  }

  bool squelchOpen() const { return squelchOpen_; }

  void process(std::span<const Complex> iq, std::vector<std::int16_t>& audio) {
    decimate(iq);
    unsigned made = 0;
    resampled_.resize(decimated_.size() * 2 + 4);
    if (!decimated_.empty())
      resamp_crcf_execute_block(resampler_, decimated_.data(), static_cast<unsigned>(decimated_.size()),
                                resampled_.data(), &made);
    for (unsigned i = 0; i < made; ++i) addChannelSample(resampled_[i], audio);
  }

 private:
  // Mixing down and the first decimation in one: the taps turned to the
  // channel's offset take the channel straight from the span, and the phase
  // left over is taken off at the lower rate, so the full-rate input sees no
  // oscillator at all.
  void makeFirstStage(const std::vector<float>& taps, double radiansPerSample) {
    mixer_.reset(nco_crcf_create(LIQUID_NCO));
    const double leftOver = std::remainder(radiansPerSample * decimation_, 2 * std::numbers::pi);
    nco_crcf_set_frequency(mixer_, static_cast<float>(decimation_ > 1 ? leftOver : radiansPerSample));
    if (decimation_ == 1) return;
    std::vector<Complex> turned(taps.size());
    for (std::size_t k = 0; k < taps.size(); ++k)
      turned[k] = taps[k] * std::polar(1.0f, static_cast<float>(std::remainder(radiansPerSample * static_cast<double>(k),
                                                                                  2 * std::numbers::pi)));
    decimator_ = std::make_unique<TranslatingDecimator>(decimation_, turned);
  }

  void makeAudioFilters(double deemphasisSeconds) {
    highPass_.reset(iirfilt_rrrf_create_prototype(
        LIQUID_IIRDES_BUTTER, LIQUID_IIRDES_HIGHPASS, LIQUID_IIRDES_SOS, 2,
        static_cast<float>(voiceLowHz / audioRate), 0, 1, stopbandDb));
    // One pole at 1 / (2 pi tau), its gain made 1 at 1 kHz.
    const double pole = std::exp(-1 / (deemphasisSeconds * audioRate));
    const double at1kHz = std::abs((1 - pole) / (1.0 - pole * std::polar(1.0, -2 * std::numbers::pi * 1000 / audioRate)));
    float b[] = {static_cast<float>((1 - pole) / at1kHz)};
    float a[] = {1, static_cast<float>(-pole)};
    deemphasis_.reset(iirfilt_rrrf_create(b, 1, a, 2));
    lowPass_.reset(iirfilt_rrrf_create_prototype(
        LIQUID_IIRDES_ELLIP, LIQUID_IIRDES_LOWPASS, LIQUID_IIRDES_SOS, voiceLowPassOrder,
        static_cast<float>(voiceHighHz / audioRate), 0, voiceLowPassRippleDb, stopbandDb));
  }

  void decimate(std::span<const Complex> iq) {
    if (decimation_ == 1) {
      decimated_.assign(iq.begin(), iq.end());
    } else {
      decimator_->process(iq, decimated_);
    }
    if (!decimated_.empty())
      nco_crcf_mix_block_down(mixer_, decimated_.data(), decimated_.data(), static_cast<unsigned>(decimated_.size()));
  }

  void addChannelSample(Complex sample, std::vector<std::int16_t>& audio) {
    Complex filtered;
    firfilt_crcf_push(channelFilter_, sample);
    firfilt_crcf_execute(channelFilter_, &filtered);
    const double power = std::norm(filtered);
    powerSum_ += power;
    powerSquaredSum_ += power * power;
    float level = 0;
    freqdem_demodulate(demodulator_, filtered, &level);
    iirfilt_rrrf_execute(highPass_, level, &level);
    iirfilt_rrrf_execute(deemphasis_, level, &level);
    iirfilt_rrrf_execute(lowPass_, level, &level);
    block_[blockFill_++] = level;
    if (blockFill_ == squelchBlock) finishBlock(audio);
  }

  void finishBlock(std::vector<std::int16_t>& audio) {
    judgeSquelch();
    for (float level : block_) {
      const float scaled = squelchOpen_ ? std::clamp(level * audioFullScale, -32767.0f, 32767.0f) : 0.0f;
      audio.push_back(static_cast<std::int16_t>(std::lrint(scaled)));
    }
    blockFill_ = 0;
  }

  void judgeSquelch() {
    const double mean = powerSum_ / squelchBlock;
    const double spread = mean > 0 ? (powerSquaredSum_ / squelchBlock - mean * mean) / (mean * mean) : 1.0;
    if (squelchOpen_ ? spread > squelchCloseAbove : spread < squelchOpenBelow) squelchOpen_ = !squelchOpen_;
    powerSum_ = powerSquaredSum_ = 0;
  }

  unsigned decimation_;
  double firstRateHz_;
  double deviationHz_;
  std::unique_ptr<TranslatingDecimator> decimator_;
  Liquid<nco_crcf_destroy, nco_crcf> mixer_;
  Liquid<resamp_crcf_destroy, resamp_crcf> resampler_;
  Liquid<firfilt_crcf_destroy, firfilt_crcf> channelFilter_;
  Liquid<freqdem_destroy, freqdem> demodulator_;
  Liquid<iirfilt_rrrf_destroy, iirfilt_rrrf> highPass_;
  Liquid<iirfilt_rrrf_destroy, iirfilt_rrrf> deemphasis_;
  Liquid<iirfilt_rrrf_destroy, iirfilt_rrrf> lowPass_;
  std::vector<Complex> decimated_;
  std::vector<Complex> resampled_;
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
