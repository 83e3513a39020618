#include "synth/iq_synth.h"

#include <gtest/gtest.h>
#include <liquid/liquid.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "doubles/audio_scripted_source.h"
#include "pipeline/audio_decoding.h"
#include "synth/iq_writer.h"
#include "synth/message_words.h"
#include "synth/scenes.h"

namespace zembrix {
namespace {

using Complex = std::complex<float>;

std::vector<std::uint32_t> wordsOf(const std::vector<SynthFrame>& frames) {
  std::vector<std::uint32_t> words;
  for (const SynthFrame& frame : frames) words.insert(words.end(), {frame.first, frame.second});
  return words;
}

std::vector<Complex> spanOf(const std::vector<SynthFrame>& frames, SiteKind site, const AudioSynthOptions& audio,
                            const IqSynthOptions& options) {
  SynthIqStream stream([&frames](std::uint64_t i) { return frames[i]; }, frames.size(), site, audio, options);
  std::vector<Complex> span;
  for (auto block = stream.next(); !block.empty(); block = stream.next()) span.insert(span.end(), block.begin(), block.end());
  return span;
}

// The plainest receiver: the control channel mixed to zero, decimated to
// 48 kHz and FM-demodulated to the discriminator level it was made from.
std::vector<float> discriminatorAudio(std::vector<Complex> span, const IqSynthOptions& options) {
  const unsigned decimation = static_cast<unsigned>(options.sampleRateHz / 48000);
  nco_crcf mixer = nco_crcf_create(LIQUID_VCO);
  nco_crcf_set_frequency(mixer, static_cast<float>(2 * M_PI * (options.controlHz - options.centreHz) / options.sampleRateHz));
  nco_crcf_mix_block_down(mixer, span.data(), span.data(), static_cast<unsigned>(span.size()));
  firdecim_crcf decimator = firdecim_crcf_create_kaiser(decimation, 10, 60);
  std::vector<Complex> narrow(span.size() / decimation);
  firdecim_crcf_execute_block(decimator, span.data(), static_cast<unsigned>(narrow.size()), narrow.data());
  freqdem demodulator = freqdem_create(static_cast<float>(options.deviationPerLevelHz / 48000));
  // Adjacent channels stay out; the data's band stays in.
  firfilt_crcf channel = firfilt_crcf_create_kaiser(61, 7'000.0f / 48'000, 60, 0);
  firfilt_crcf_execute_block(channel, narrow.data(), static_cast<unsigned>(narrow.size()), narrow.data());
  firfilt_crcf_destroy(channel);
  std::vector<float> audio(narrow.size());
  freqdem_demodulate_block(demodulator, narrow.data(), static_cast<unsigned>(narrow.size()), audio.data());
  freqdem_destroy(demodulator);
  firdecim_crcf_destroy(decimator);
  nco_crcf_destroy(mixer);
  return audio;
}

std::vector<std::uint32_t> decodedWords(std::vector<float> audio, MaskMode mask) {
  std::vector<std::uint32_t> words;
  AudioDecodeSession session(std::make_unique<testing::ScriptedAudioSource>(std::move(audio), 48000.0),
                             AudioDecodeOptions{"", 9600, 48000, false, mask}, [&](const TimedMessage& timed) {
                               if (!timed.message.hasErrors) words.push_back(timed.message.word);
                             });
  session.run();
  return words;
}

struct RoundTrip {
  const char* scene;
  SiteKind site;
  double spacingHz;
  double controlOffsetHz;
  double snrDb;
  double offsetHz;
  double ppm;
};

// A scene's control channel in a span, with busy voice channels beside it
// (the first 12.5 or 25 kHz away), noise and a mistuned receiver, decodes to
// every word the scene sent.
TEST(IqSynthTest, TheControlChannelOfASpanDecodesToTheScenesWords) {
  const RoundTrip cases[] = {
      {"calls", SiteKind::standard, 12'500, 312'500, 15, 400, 1.5},
      {"follow", SiteKind::esk, 25'000, 0, 20, -250, -0.5},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.scene);
    const std::vector<SynthFrame> frames = framesForSeconds(findScene(c.scene)->frames, 0.6, 9600);
    IqSynthOptions options;
    options.sampleRateHz = 2'400'000;
    options.controlHz = options.centreHz + c.controlOffsetHz;
    options.channelSpacingHz = c.spacingHz;
    options.snrDb = c.snrDb;
    options.offsetHz = c.offsetHz;
    options.receiverPpm = c.ppm;
    // Idle frames before, so the receiver's filters have settled when the scene starts.
    std::vector<SynthFrame> sent(2, SynthFrame{idleWord, idleWord});
    sent.insert(sent.end(), frames.begin(), frames.end());
    appendClosingFrames(sent);
    const std::vector<Complex> span = spanOf(sent, c.site, AudioSynthOptions{}, options);
    const MaskMode mask = c.site == SiteKind::esk ? MaskMode::esk : MaskMode::none;
    std::vector<std::uint32_t> decoded = decodedWords(discriminatorAudio(span, options), mask);
    ASSERT_NE(frames.front().first, idleWord);
    decoded.erase(decoded.begin(), std::find_if(decoded.begin(), decoded.end(), [](std::uint32_t w) { return w != idleWord; }));
    ASSERT_GE(decoded.size(), wordsOf(frames).size());
    decoded.resize(wordsOf(frames).size());  // the closing frames' idle words may follow
    EXPECT_EQ(decoded, wordsOf(frames));
  }
}

// Each format's bytes, as rtl_sdr and the SDR programs read them.
TEST(IqSynthTest, SamplesAreWrittenInEachFormatAndClippedAtFullScale) {
  const std::vector<Complex> samples = {{0, 0}, {1, -1}, {0.5f, -0.25f}, {1.5f, -2}};
  std::vector<std::uint8_t> cu8;
  EXPECT_EQ(encodeIq(samples, IqSampleFormat::cu8, cu8), 2u);
  EXPECT_EQ(cu8, (std::vector<std::uint8_t>{128, 128, 255, 0, 191, 96, 255, 0}));
  std::vector<std::uint8_t> cs16;
  EXPECT_EQ(encodeIq(samples, IqSampleFormat::cs16, cs16), 2u);
  std::vector<std::int16_t> values(cs16.size() / 2);
  std::memcpy(values.data(), cs16.data(), cs16.size());
  EXPECT_EQ(values, (std::vector<std::int16_t>{0, 0, 32767, -32767, 16384, -8192, 32767, -32768}));
  std::vector<std::uint8_t> cf32;
  EXPECT_EQ(encodeIq(samples, IqSampleFormat::cf32, cf32), 0u);
  std::vector<Complex> back(samples.size());
  std::memcpy(back.data(), cf32.data(), cf32.size());
  EXPECT_EQ(back, samples);
}

TEST(IqSynthTest, TheSigmfDescriptionNamesTheFormatRateAndFrequency) {
  const struct {
    const char* name;
    const char* datatype;
  } formats[] = {{"cu8", "cu8"}, {"cs16", "ci16_le"}, {"cf32", "cf32_le"}};
  for (const auto& f : formats) {
    const std::string meta = sigmfMeta(*iqSampleFormatNamed(f.name), 2'400'000, 851'012'500, "scene \"calls\"");
    EXPECT_NE(meta.find(std::string("\"core:datatype\": \"") + f.datatype + "\""), std::string::npos) << meta;
    EXPECT_NE(meta.find("\"core:sample_rate\": 2400000,"), std::string::npos) << meta;
    EXPECT_NE(meta.find("\"core:frequency\": 851012500}"), std::string::npos) << meta;
    EXPECT_NE(meta.find("scene \\\"calls\\\""), std::string::npos) << meta;
  }
  EXPECT_FALSE(iqSampleFormatNamed("cs8"));
}

}  // namespace
}  // namespace zembrix
