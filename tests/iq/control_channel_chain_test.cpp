#include "iq/control_channel_chain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "decode/edacs_testdata.h"
#include "doubles/audio_signal.h"
#include "doubles/iq_signal.h"
#include "doubles/memory_iq_bytes.h"
#include "doubles/random_frames.h"
#include "iq/iq_audio_source.h"
#include "pipeline/audio_decoding.h"
#include "synth/frame_synth.h"

namespace zembrix {
namespace {

struct Decoded {
  std::uint32_t frames = 0;
  std::uint32_t good = 0;
  std::uint32_t bad = 0;
  AfcFigures afc;
  double audioRateHz = 0;
};

Decoded decodeIq(std::vector<std::uint8_t> bytes, IqFormat format, const IqSpan& span, double controlHz,
                 std::size_t largestRead = 1 << 20) {
  auto source = std::make_unique<IqAudioSource>(std::make_unique<testing::MemoryIqBytes>(std::move(bytes), largestRead),
                                                format, span, controlHz);
  IqAudioSource* iq = source.get();
  AudioDecodeSession session(std::move(source), AudioDecodeOptions{}, [](const TimedMessage&) {});
  session.run();
  return Decoded{session.frames(), session.goodMessages(), session.badMessages(), iq->afc(), iq->sampleRateHz()};
}

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// The recording's own discriminator audio gives 66 frames and 132 good messages.
TEST(ControlChannelChainTest, TheRecordedIqDecodesAsItsDiscriminatorAudioDoes) {
  const auto recording = testing::edacsTestdata("dsd-neo/tests/fixtures/iq/edacs.iq");
  ZEMBRIX_SKIP_WITHOUT(recording);
  // cu8 at 48 kS/s tuned to the control channel, as its sidecar says.
  Decoded decoded = decodeIq(fileBytes(recording), IqFormat::cu8, IqSpan{48000, 851'375'000}, 851'375'000);
  EXPECT_EQ(decoded.frames, 66u);
  EXPECT_EQ(decoded.good, 132u);
  EXPECT_EQ(decoded.bad, 0u);
  EXPECT_DOUBLE_EQ(decoded.audioRateHz, 48000);
}

std::vector<float> controlChannelAudio(int frames, unsigned seed) {
  BitVector bits = synthFrameBits(testing::randomFrames(frames, seed), SiteKind::standard);
  testing::AudioSignalOptions audio;
  audio.amplitude = 1;
  return testing::nrzAudio(std::vector<int>(bits.begin(), bits.end()), audio);
}

struct SpanCase {
  const char* name;
  double rateHz;
  double offsetHz;      // of the control channel from the centre
  double errorHz;       // of the carrier from the control channel
  float neighbour;      // amplitude of a busy channel 25 kHz above, 0 for none
  std::size_t largestRead;  // bytes per read: odd sizes split pairs
};

class WideSpanTest : public ::testing::TestWithParam<SpanCase> {};

// The control channel anywhere in a wide span, off its frequency by a
// dongle's error, beside a stronger neighbour: every message decodes and the
// error is found.
TEST_P(WideSpanTest, DecodesTheControlChannelAndFindsItsFrequencyError) {
  const SpanCase& c = GetParam();
  constexpr int frames = 120;
  constexpr double centreHz = 851'000'000;
  testing::IqSignalOptions signal;
  signal.rateHz = c.rateHz;
  signal.offsetHz = c.offsetHz + c.errorHz;
  signal.noiseRms = 0.02;
  std::vector<std::complex<float>> iq = testing::fmModulate(controlChannelAudio(frames, 3), 48000, signal);
  if (c.neighbour > 0) testing::addNeighbour(iq, c.rateHz, c.offsetHz + 25'000, c.neighbour);
  Decoded decoded = decodeIq(testing::cu8Bytes(iq), IqFormat::cu8, IqSpan{c.rateHz, centreHz},
                             centreHz + c.offsetHz, c.largestRead);
  EXPECT_GE(decoded.good, 2u * frames - 4) << "bad " << decoded.bad << ", frequency error found " << decoded.afc.errorHz;
  EXPECT_LE(decoded.bad, 2u);
  ASSERT_TRUE(decoded.afc.measured);
  EXPECT_NEAR(decoded.afc.errorHz, c.errorHz, 150);
  EXPECT_NEAR(decoded.afc.errorPpm, c.errorHz / centreHz * 1e6, 0.2);
  EXPECT_GE(decoded.audioRateHz, 48000);
  EXPECT_LT(decoded.audioRateHz, 100000);
}

INSTANTIATE_TEST_SUITE_P(
    Spans, WideSpanTest,
    ::testing::Values(SpanCase{"AtTheCentre2400k", 2'400'000, 0, 0, 0, 1 << 20},
                      SpanCase{"Below2400kFourPpmHigh", 2'400'000, -700'000, 3400, 0, 1 << 20},
                      SpanCase{"Above2048kFivePpmLow", 2'048'000, 900'000, -4300, 0, 333'333},
                      SpanCase{"BesideAStrongerNeighbour1024k", 1'024'000, 200'000, 1000, 1.0f, 1 << 20},
                      SpanCase{"Narrow250kOddReads", 250'000, 60'000, -2000, 0, 4097}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ControlChannelChainTest, SaysWhyAChannelDoesNotFitTheSpan) {
  const IqSpan span{2'400'000, 851'000'000};
  EXPECT_EQ(ControlChannelChain::checkFit(span, 851'500'000), "");
  EXPECT_EQ(ControlChannelChain::checkFit(span, 852'200'000),
            "control channel 852.2000 MHz lies outside the IQ span of 849.8000 MHz to 852.2000 MHz "
            "(it needs 12 kHz of room either side)");
  EXPECT_EQ(ControlChannelChain::checkFit(IqSpan{20'000, 851'000'000}, 851'000'000),
            "IQ sample rate 20000 S/s is too low: a control channel needs at least 25000 S/s");
  EXPECT_EQ(ControlChannelChain::checkFit(IqSpan{25'000'000, 851'000'000}, 851'000'000),
            "IQ sample rate 25000000 S/s is above 20000000 S/s");
}

}  // namespace
}  // namespace zembrix
