// Recordings through the whole slicer-pin path: audio line, UART, capture
// handler and ring, bit clock, frame sync and message extraction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "decode/audio_line.h"
#include "decode/control_channel_decoder.h"
#include "doubles/audio_scripted_source.h"
#include "doubles/audio_signal.h"
#include "pipeline/audio_decoding.h"
#include "platform/common/settings.h"
#include "platform/devices/audio_source.h"
#include "platform/pc/machine.h"
#include "platform/pc/virtual_pc.h"
#include "serial/com_port.h"
#include "synth/frame_synth.h"

namespace zembrix {
namespace {

namespace fs = std::filesystem;

const fs::path recordings = fs::path(ZEMBRIX_TESTDATA_DIR) / "edacs";

struct Decoded {
  std::vector<std::uint32_t> goodWords;  // raw data bits, in order
  std::size_t badMessages = 0;
  AudioPolarity polarity = AudioPolarity::unknown;
  std::uint32_t decoderFlips = 0;
  bool invertedAtEnd = false;
};

// The same session the command-line decoder runs: audio line, UART, capture
// handler and ring, decoder, and the flush at the end of the input.
Decoded decodeThroughCapture(std::unique_ptr<AudioSource> source, const AudioDecodeOptions& options) {
  settings().reset();
  Decoded decoded;
  AudioDecodeSession session(std::move(source), options, [&](const TimedMessage& timed) {
    if (timed.message.hasErrors) {
      ++decoded.badMessages;
    } else {
      decoded.goodWords.push_back(timed.message.raw);
    }
  });
  EXPECT_EQ(session.error(), "");
  session.run();
  decoded.polarity = session.audioPolarity();
  decoded.decoderFlips = session.decoder().polarityFlips();
  decoded.invertedAtEnd = session.slicerInverted();
  settings().reset();
  return decoded;
}

Decoded decodeThroughCapture(const std::string& input, int bitRate, int rawRateHz = 48000) {
  AudioInput opened = openAudioSource(input, AudioOptions{rawRateHz, bitRate});
  EXPECT_NE(opened.source, nullptr) << opened.error;
  if (!opened.source) return {};
  return decodeThroughCapture(std::move(opened.source), AudioDecodeOptions{input, bitRate, rawRateHz});
}

// The frame lists beside the recordings: "bit polarity WORD1 WORD2" per sync,
// each word 40 bits in hex with "!" when its check bits fail.
std::vector<std::uint32_t> listedGoodWords(const fs::path& list, std::size_t* listed) {
  std::ifstream in(list);
  std::vector<std::uint32_t> words;
  std::string line;
  *listed = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string bit, polarity, first, second;
    if (!(fields >> bit >> polarity >> first >> second) || bit == "rate") continue;
    for (const std::string& word : {first, second}) {
      ++*listed;
      if (word.find('!') != std::string::npos) continue;
      words.push_back(static_cast<std::uint32_t>(std::stoull(word.substr(0, 10), nullptr, 16) >> 12));
    }
  }
  return words;
}

// Whether every decoded word appears in the list, in the list's order.
bool inListedOrder(const std::vector<std::uint32_t>& decoded, const std::vector<std::uint32_t>& listed) {
  std::size_t at = 0;
  for (std::uint32_t word : decoded) {
    while (at < listed.size() && listed[at] != word) ++at;
    if (at == listed.size()) return false;
    ++at;
  }
  return true;
}

struct Recording {
  const char* name;
  const char* audio;
  const char* frames;
  std::size_t goodAtLeast;
};

class RecordingTest : public ::testing::TestWithParam<Recording> {};

TEST_P(RecordingTest, DecodesTheListedMessages) {
  const Recording& r = GetParam();
  fs::path audio = recordings / r.audio;
  if (!fs::exists(audio)) GTEST_SKIP() << "recording not here: " << audio;
  std::size_t listed = 0;
  std::vector<std::uint32_t> truth = listedGoodWords(recordings / r.frames, &listed);
  ASSERT_GT(truth.size(), 100u);

  Decoded decoded = decodeThroughCapture(audio.string(), 9600);
  RecordProperty("goodMessages", static_cast<int>(decoded.goodWords.size()));
  RecordProperty("badMessages", static_cast<int>(decoded.badMessages));
  EXPECT_EQ(decoded.decoderFlips, 0u) << "the slicer finds the polarity itself";
  EXPECT_NE(decoded.polarity, AudioPolarity::unknown);
  EXPECT_TRUE(inListedOrder(decoded.goodWords, truth));
  EXPECT_GE(decoded.goodWords.size(), r.goodAtLeast)
      << "of " << listed << " listed; bad " << decoded.badMessages;
}

INSTANTIATE_TEST_SUITE_P(
    Edacs, RecordingTest,
    ::testing::Values(
        // 66 frames at 48 kHz, every message good, polarity inverted: all of them.
        Recording{"Discriminator48kHz", "dsd-neo/derived/edacs_discriminator_48k.wav",
                  "dsd-neo/derived/edacs_frames.txt", 132},
        // 12.5 kHz, 1.3 samples per bit, offset and clipped; one message is bad on air.
        Recording{"RawAt12k5", "ledacs/derived/l_12500Hz.wav", "ledacs/derived/l_frames.txt",
                  557}),
    [](const auto& info) { return std::string(info.param.name); });

// Frames of the sync and two messages, as a standard site sends them.
std::vector<int> frameBitsOf(const std::vector<std::uint32_t>& words) {
  std::vector<SynthFrame> frames;
  for (std::size_t i = 0; i + 1 < words.size(); i += 2) frames.push_back({words[i], words[i + 1]});
  BitVector bits = synthFrameBits(frames, SiteKind::standard);
  return std::vector<int>(bits.begin(), bits.end());
}

// Sixty random words and two frames more, so the last words sent are handed over too.
std::vector<std::uint32_t> randomWords(unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint32_t> sent(60);
  for (std::uint32_t& word : sent) word = random() & 0x0FFFFFFF;
  return sent;
}

std::vector<float> audioOf(const std::vector<std::uint32_t>& sent, const testing::AudioSignalOptions& options) {
  std::vector<std::uint32_t> words = sent;
  words.insert(words.end(), 4, 0x0FC40000);
  return testing::nrzAudio(frameBitsOf(words), options);
}

// The words received from the first of `expected` on, as many as it holds.
std::vector<std::uint32_t> receivedFrom(const Decoded& decoded, const std::vector<std::uint32_t>& expected) {
  auto start = std::find(decoded.goodWords.begin(), decoded.goodWords.end(), expected.front());
  std::vector<std::uint32_t> received(start, decoded.goodWords.end());
  if (received.size() > expected.size()) received.resize(expected.size());
  return received;
}

struct SyntheticCase {
  const char* name;
  double sampleRateHz;
  int bitRate;
  bool inverted;
  double dcOffset;
  double noiseRms;
  bool pinReadInverted;  // the polarity setting at the start
};

class SyntheticSignalTest : public ::testing::TestWithParam<SyntheticCase> {};

// Every word sent comes out, whatever the rate, the audio's sense, the offset
// and the polarity setting; the slicer finds the sense and the decoder never
// has to turn the polarity round.
TEST_P(SyntheticSignalTest, EveryWordSentIsDecodedWithoutAFlip) {
  const SyntheticCase& c = GetParam();
  const std::vector<std::uint32_t> sent = randomWords(4242);
  testing::AudioSignalOptions options;
  options.sampleRateHz = c.sampleRateHz;
  options.bitRate = c.bitRate;
  options.inverted = c.inverted;
  options.dcOffset = c.dcOffset;
  options.noiseRms = c.noiseRms;
  auto source = std::make_unique<testing::ScriptedAudioSource>(audioOf(sent, options), c.sampleRateHz);
  AudioDecodeOptions decodeOptions{"", c.bitRate};
  decodeOptions.invert = c.pinReadInverted;
  Decoded decoded = decodeThroughCapture(std::move(source), decodeOptions);
  EXPECT_EQ(decoded.decoderFlips, 0u);
  EXPECT_EQ(decoded.invertedAtEnd, c.pinReadInverted);
  EXPECT_EQ(decoded.polarity, c.inverted ? AudioPolarity::lowIsOne : AudioPolarity::highIsOne);
  EXPECT_EQ(receivedFrom(decoded, sent), sent);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, SyntheticSignalTest,
    ::testing::Values(SyntheticCase{"At48kHz", 48000, 9600, false, 0.0, 0.0, false},
                      SyntheticCase{"At48kHzInverted", 48000, 9600, true, 0.2, 0.02, false},
                      SyntheticCase{"At12k5InvertedWithOffset", 12500, 9600, true, -0.4, 0.02, false},
                      SyntheticCase{"Narrow48kHz", 48000, 4800, false, 0.1, 0.02, false},
                      SyntheticCase{"Narrow16kHzInverted", 16000, 4800, true, 0.0, 0.0, false},
                      SyntheticCase{"At48kHzReadInverted", 48000, 9600, false, 0.0, 0.02, true},
                      SyntheticCase{"At12k5InvertedReadInverted", 12500, 9600, true, 0.1, 0.02, true},
                      SyntheticCase{"Narrow48kHzReadInverted", 48000, 4800, false, 0.0, 0.02, true},
                      SyntheticCase{"Narrow16kHzInvertedReadInverted", 16000, 4800, true, -0.2, 0.0, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Audio that turns round mid-way (another receiver, retuned) is followed by
// the slicer within three syncs; the decoder, reading the pin the slicer
// drives, sees fewer inverted syncs than its own flip needs.
TEST(AudioPolarityTest, AudioThatTurnsRoundIsFollowedByTheSlicerAlone) {
  const std::vector<std::uint32_t> sent = randomWords(77);
  for (int bitRate : {9600, 4800}) {
    for (bool pinReadInverted : {false, true}) {
      testing::AudioSignalOptions options;
      options.bitRate = bitRate;
      options.inverted = true;
      options.invertFromBit = 10 * 288 + 100;  // in frame 10 of 32
      auto source = std::make_unique<testing::ScriptedAudioSource>(audioOf(sent, options), options.sampleRateHz);
      AudioDecodeOptions decodeOptions{"", bitRate};
      decodeOptions.invert = pinReadInverted;
      Decoded decoded = decodeThroughCapture(std::move(source), decodeOptions);
      const std::string what = std::to_string(bitRate) + (pinReadInverted ? " read inverted" : "");
      EXPECT_EQ(decoded.decoderFlips, 0u) << what;
      EXPECT_EQ(decoded.polarity, AudioPolarity::lowIsOne) << what;
      // Frames 0 to 9 and those from frame 14 on, after the third sync in the new sense.
      const std::vector<std::uint32_t> before(sent.begin(), sent.begin() + 20);
      const std::vector<std::uint32_t> after(sent.begin() + 28, sent.end());
      EXPECT_EQ(receivedFrom(decoded, before), before) << what;
      EXPECT_EQ(receivedFrom(decoded, after), after) << what;
    }
  }
}

// The headerless original of the 12.5 kHz recording, read as a raw pipe.
TEST(RecordingPipeTest, RawSamplesOnAPipeDecodeLikeTheWav) {
  fs::path raw = recordings / "ledacs/decoder/Debug/l";
  fs::path wav = recordings / "ledacs/derived/l_12500Hz.wav";
  if (!fs::exists(raw) || !fs::exists(wav)) GTEST_SKIP() << "recording not here: " << raw;
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  std::thread writer([&] {
    std::ifstream in(raw, std::ios::binary);
    std::vector<char> chunk(3001);
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
      if (::write(pipeEnds[1], chunk.data(), static_cast<std::size_t>(in.gcount())) < 0) break;
    }
    ::close(pipeEnds[1]);
  });
  int savedStdin = ::dup(STDIN_FILENO);
  ::dup2(pipeEnds[0], STDIN_FILENO);
  ::close(pipeEnds[0]);
  // The pipe carries no rate: the raw rate setting says it.
  Decoded fromPipe = decodeThroughCapture("-", 9600, 12500);
  writer.join();
  ::dup2(savedStdin, STDIN_FILENO);
  ::close(savedStdin);
  Decoded fromWav = decodeThroughCapture(wav.string(), 9600);
  EXPECT_GT(fromWav.goodWords.size(), 500u);
  EXPECT_EQ(fromPipe.goodWords, fromWav.goodWords);
}

}  // namespace
}  // namespace zembrix
