// The software data slicer: discriminator audio in, level changes of the slicer
// pin out, each placed at its sub-sample time. Pure signal processing, no I/O.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <vector>

#include "decode/side_masks.h"

namespace zembrix {

// Windowed-sinc low-pass prototype for an interpolator running at `factor` times
// the input rate; cutoffHz and inputRateHz in the input's terms. Its DC gain is
// `factor`, which makes up for the zeros the interpolation stuffs in.
std::vector<float> designInterpolationFilter(int tapsPerPhase, int factor, double cutoffHz,
                                             double inputRateHz);

// Upsamples by an integer factor through a low-pass prototype, one phase of it
// per output, so each output costs tapsPerPhase multiplications.
class InterpolatingFilter {
 public:
  InterpolatingFilter(const std::vector<float>& prototype, int factor);

  // Takes the inputs and writes factor() outputs for each, in order.
  void process(std::span<const float> inputs, float* outputs);
  void push(float input, float* outputs) { process(std::span<const float>(&input, 1), outputs); }
  int factor() const { return factor_; }
  int tapsPerPhase() const { return tapsPerPhase_; }
  // The taps of phase p, oldest input first; tapsPerPhase() of them.
  const float* phaseTaps(int p) const { return &phases_[static_cast<std::size_t>(p * tapsPerPhase_)]; }
  // Delay of the prototype in output samples.
  double delayOutputSamples() const { return delay_; }

 private:
  static constexpr int lanes = 4;

  int factor_;
  int tapsPerPhase_;
  double delay_;
  std::vector<float> phases_;  // phase p: its taps, oldest input first
  // The inputs the next output still needs, then the block being filtered;
  // reading only what was written before the block keeps the loads fast.
  std::vector<float> inputs_;
};

// A filter's taps as whole numbers for 16-bit samples, two to a word, and the
// value of one unit of their sums at full scale 1.
struct ShortTaps {
  std::vector<std::int32_t> pairs;
  float unit;
};

// Which audio level carries the 1 bits; discriminator sign depends on the receiver.
enum class AudioPolarity { unknown, highIsOne, lowIsOne };

// Watches the crossings for the frame sync in either sense.
class PolaritySpotter {
 public:
  explicit PolaritySpotter(int bitRate) : bitRate_(bitRate) {}
  // One interval between crossings, with the audio level it was spent at.
  // Returns the sense of a sync completed by it, if any.
  AudioPolarity interval(double seconds, bool audioHigh);

 private:
  int bitRate_;
  std::uint64_t window_ = 0;
  int bitsSeen_ = 0;
};

// Until a frame sync shows which level carries the 1 bits, crossings are held
// back (several frames' worth at most) and then handed over in the right sense;
// later, three syncs in a row in the other sense turn it round.
class AudioSlicer {
 public:
  // Far beyond any audio scale in use, and small enough that no sum of
  // samples in the filter or the level averages leaves the float range.
  static constexpr float badSampleLimit = 1e6f;

  // timeSeconds counts from the first sample; pinSet is the slicer pin's level
  // after the change, in the sense the decoder reads the pin at this bit rate.
  using CrossingHandler = std::function<void(double timeSeconds, bool pinSet)>;

  // pinInverted: the setting that says whether the decoder reads the pin
  // inverted, looked at for every crossing; null when it never does.
  AudioSlicer(double sampleRateHz, int bitRate, CrossingHandler onCrossing,
              const std::atomic<bool>* pinInverted = nullptr);

  // Samples scaled to about [-1, 1); any scale up to badSampleLimit works, the
  // levels are measured. A sample that is not a number or lies beyond the
  // limit is a bad sample: counted, and the sample before stands in for it.
  void process(std::span<const float> samples);
  void process(std::span<const std::int16_t> samples);
  // End of input: closes the run under way and hands over crossings still held
  // while the polarity was unknown.
  void finish();

  AudioPolarity polarity() const { return polarity_; }
  // Safe to read while another thread slices.
  std::uint64_t badSamples() const { return badSamples_.load(std::memory_order_relaxed); }
  int upsamplingFactor() const { return filter_.factor(); }
  double sampleRateHz() const { return sampleRateHz_; }

 private:
  struct Crossing {
    double timeSeconds;
    bool audioHigh;  // level after the crossing
  };

  std::span<const float> guarded(std::span<const float> samples);
  void processBlock(std::span<const float> samples);
  void processBlock(std::span<const std::int16_t> samples);
  template <typename Sample>
  void processBlockOf(std::span<const Sample> samples, std::vector<Sample>& centredBuffer);
  void filterPhaseOf(int phase, std::size_t count, float* outputs) const;
  float settleLevels(float sample);
  std::size_t followLevels(std::span<const float> samples, float* centred);
  std::size_t followLevels(std::span<const std::int16_t> samples, std::int16_t* centred);
  template <typename Sample>
  std::size_t followLevelsOf(std::span<const Sample> samples, Sample* centred);
  void filterBlock(std::size_t count);
  double crossingAt(std::size_t index) const;
  void detect(std::size_t count);
  void handOver();
  void findFirstLevel(std::size_t& at, std::size_t count);
  void flushFilter();
  void closeLastRun();
  void crossing(double timeSeconds, bool audioHigh);
  void watchPolarity(AudioPolarity seen);
  void emit(const Crossing& crossing, AudioPolarity polarity);

  double sampleRateHz_;
  int bitRate_;
  CrossingHandler onCrossing_;
  const std::atomic<bool>* pinInverted_;
  InterpolatingFilter filter_;
  std::vector<float> guarded_;
  float lastGoodSample_ = 0;
  std::atomic<std::uint64_t> badSamples_{0};
  // The centred samples the filter still needs from the block before, then the block's.
  std::vector<float> centred_;
  // The same for 16-bit input, at full scale 32768, and the filter's taps for it.
  std::vector<std::int16_t> centredShorts_;
  ShortTaps shortTaps_;
  bool takesShorts_ = false;
  std::int16_t lastShort_ = 0;
  // The filter's outputs for the block, the last one of the block before first.
  std::vector<float> filtered_;
  std::vector<float> phaseOutputs_;
  SideMasks sides_;
  std::vector<double> found_;  // the block's changes, in output samples from the start
  double outputPeriodSeconds_;

  // Mean levels of the samples above and below the centre: their midpoint is the
  // DC offset, half their distance the amplitude; unaffected by unbalanced data.
  double high_ = 0;
  double low_ = 0;
  std::uint64_t samplesSeen_ = 0;
  double levelsRate_;
  std::uint64_t settleSamples_;  // after these the slow rate alone
  std::uint64_t firstLevelsSamples_;  // before these no sample is a new signal
  float hysteresis_ = 0;

  std::int64_t outputIndex_ = 0;
  float lastSample_ = 0;
  bool flushed_ = false;
  std::int64_t inputEndOutputs_ = 0;  // outputIndex_ where the input ended
  float previous_ = 0;  // the last filtered value of the block before
  bool levelKnown_ = false;
  bool audioHigh_ = false;
  double candidate_ = 0;  // where the run of values on the new level's side began

  double lastCrossingSeconds_ = 0;
  bool haveLastCrossing_ = false;
  bool lastRunClosed_ = false;
  PolaritySpotter spotter_;
  AudioPolarity polarity_ = AudioPolarity::unknown;
  int oppositeSyncs_ = 0;
  std::deque<Crossing> held_;
};

}  // namespace zembrix
