#include "pipeline/audio_decoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <set>
#include <thread>
#include <functional>
#include <atomic>

#include "decode/capture.h"
#include "decode/edacs_testdata.h"
#include "doubles/audio_scripted_source.h"
#include "doubles/damaged_flac.h"
#include "doubles/fake_machine.h"
#include "doubles/random_frames.h"
#include "platform/common/settings.h"
#include "platform/devices/audio_source.h"
#include "serial/com_port.h"
#include "synth/audio_synth.h"
#include "synth/audio_writer.h"
#include "synth/frame_synth.h"
#include "synth/scenes.h"

namespace zembrix {
namespace {

namespace fs = std::filesystem;

class AudioDecodingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("zembrix-audio-decoding-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    fs::remove_all(dir);
    settings().reset();
  }

  // A noisy generated recording of `frames` random frames; returns the words sent.
  std::set<std::uint32_t> writeNoisyRecording(const fs::path& file, int frames, double snrDb, int bitRate) {
    std::mt19937 random(11);
    std::vector<SynthFrame> sent;
    std::set<std::uint32_t> words;
    for (int i = 0; i < frames; ++i) {
      SynthFrame frame{static_cast<std::uint32_t>(random() & 0x0FFFFFFF),
                       static_cast<std::uint32_t>(random() & 0x0FFFFFFF)};
      sent.push_back(frame);
      words.insert(frame.first);
      words.insert(frame.second);
    }
    AudioSynthOptions options;
    options.bitRate = bitRate;
    options.snrDb = snrDb;
    options.dcOffset = 0.1;
    options.clockErrorPpm = 150;
    std::vector<float> audio = synthAudio(synthFrameBits(sent, SiteKind::standard), options);
    std::string error = writeAudioBytes(file.string(), encodeWav(audio, options.sampleRateHz));
    EXPECT_EQ(error, "");
    return words;
  }

  // The good words a session decodes from the samples, in order; the session stays in session_.
  std::vector<std::uint32_t> decodeSamples(std::vector<float> samples, int bitRate = 9600,
                                           MaskMode mask = MaskMode::none) {
    std::vector<std::uint32_t> words;
    session_.reset();  // one session at a time: each installs its own machine
    session_ = std::make_unique<AudioDecodeSession>(
        std::make_unique<testing::ScriptedAudioSource>(std::move(samples), 48000.0),
        AudioDecodeOptions{"", bitRate, 48000, false, mask}, [&](const TimedMessage& timed) {
          if (!timed.message.hasErrors) words.push_back(timed.message.word);
        });
    session_->run();
    return words;
  }

  fs::path dir;
  std::unique_ptr<AudioDecodeSession> session_;
};

std::vector<float> readWholeSource(AudioSource& source) {
  std::vector<float> samples;
  std::vector<float> block(4096);
  while (!source.atEnd()) samples.insert(samples.end(), block.begin(), block.begin() + source.read(block));
  return samples;
}

std::vector<TimedMessage> decodeFile(const fs::path& file, std::uint32_t* dataLost = nullptr) {
  std::vector<TimedMessage> messages;
  AudioDecodeSession session(AudioDecodeOptions{file.string()}, [&](const TimedMessage& t) { messages.push_back(t); });
  EXPECT_EQ(session.error(), "");
  session.run();
  if (dataLost) *dataLost = session.dataLost();
  return messages;
}

using testing::randomFrames;

std::vector<std::uint32_t> wordsOf(const std::vector<SynthFrame>& frames) {
  std::vector<std::uint32_t> words;
  for (const SynthFrame& frame : frames) words.insert(words.end(), {frame.first, frame.second});
  return words;
}

TEST_F(AudioDecodingTest, NoisyGeneratedRecordingDecodesAboveItsMeasuredRate) {
  // Measured: 98.0 % of the messages at 2 dB (9600 bit/s) and 95.0 % at -2 dB
  // (4800 bit/s) over the whole band of a 48 kHz file; the bars leave room.
  struct Case {
    int bitRate;
    double snrDb;
    double atLeast;
  };
  const Case cases[] = {{9600, 2.0, 0.93}, {4800, -2.0, 0.88}, {9600, 12.0, 0.995}};
  for (const Case& c : cases) {
    fs::path file = dir / "noisy.wav";
    std::set<std::uint32_t> sent = writeNoisyRecording(file, 300, c.snrDb, c.bitRate);
    std::set<std::uint32_t> decoded;
    int wrong = 0;
    AudioDecodeOptions options{file.string(), c.bitRate, 48000, false, MaskMode::none};
    AudioDecodeSession session(options, [&](const TimedMessage& timed) {
      if (timed.message.hasErrors) return;
      if (sent.count(timed.message.word)) {
        decoded.insert(timed.message.word);
      } else {
        ++wrong;
      }
    });
    ASSERT_EQ(session.error(), "");
    session.run();
    double rate = static_cast<double>(decoded.size()) / sent.size();
    EXPECT_GE(rate, c.atLeast) << c.bitRate << " bit/s at " << c.snrDb << " dB";
    EXPECT_EQ(wrong, 0) << "a good message is a word that was sent";
    EXPECT_EQ(session.goodMessages() + session.badMessages(), session.messages());
  }
}

TEST_F(AudioDecodingTest, MessageTimesAreTheEndsOfTheirFrames) {
  fs::path file = dir / "clean.wav";
  writeNoisyRecording(file, 20, 30.0, 9600);
  std::vector<double> times;
  AudioDecodeSession session(AudioDecodeOptions{file.string()}, [&](const TimedMessage& t) { times.push_back(t.seconds); });
  session.run();
  ASSERT_GE(times.size(), 38u);
  const double bitSeconds = 1.0 / 9600;
  // A frame is complete with the sync that follows its messages; its first
  // message comes then, its second one frame later.
  EXPECT_NEAR(times[0], (288 + 48) * bitSeconds, 2 * bitSeconds) << "first frame: sync, messages, next sync";
  // The last three come at the end of the input, which no sync closed.
  for (std::size_t i = 1; i + 2 < times.size() - 3; i += 2) {
    EXPECT_DOUBLE_EQ(times[i], times[i + 1]) << "handed over together, message " << i;
    EXPECT_NEAR(times[i + 2] - times[i], 288 * bitSeconds, bitSeconds) << "message " << i;
  }
}

// Before the first sync the slicer holds its crossings back and then hands them
// over at once: more than the ring holds, all of which must arrive in order.
TEST_F(AudioDecodingTest, NoiseBeforeARecordingDelaysItsMessagesAndLosesNone) {
  fs::path recording = testing::edacsTestdata("dsd-neo/derived/edacs_discriminator_48k.wav");
  ZEMBRIX_SKIP_WITHOUT(recording);
  AudioInput opened = openAudioSource(recording.string(), AudioOptions{});
  ASSERT_NE(opened.source, nullptr) << opened.error;
  const double rateHz = opened.source->sampleRateHz();
  std::vector<float> signal = readWholeSource(*opened.source);
  double power = 0;
  for (float sample : signal) power += static_cast<double>(sample) * sample;
  std::normal_distribution<double> noise(0.0, std::sqrt(power / signal.size()));
  std::mt19937 random(5);
  const double noiseSeconds = 3.0;
  std::vector<float> noisy(static_cast<std::size_t>(noiseSeconds * rateHz));
  for (float& sample : noisy) sample = static_cast<float>(noise(random));
  noisy.insert(noisy.end(), signal.begin(), signal.end());
  fs::path late = dir / "late.wav";
  ASSERT_EQ(writeAudioBytes(late.string(), encodeWav(noisy, static_cast<int>(rateHz))), "");

  std::vector<TimedMessage> clean = decodeFile(recording);
  std::uint32_t dataLost = 1;
  std::vector<TimedMessage> delayed = decodeFile(late, &dataLost);
  ASSERT_GE(clean.size(), 130u);
  ASSERT_EQ(delayed.size(), clean.size());
  const double frameSeconds = 288.0 / 9600;
  for (std::size_t i = 0; i < clean.size(); ++i) {
    EXPECT_EQ(delayed[i].message.raw, clean[i].message.raw) << "message " << i;
    EXPECT_NEAR(delayed[i].seconds, clean[i].seconds + noiseSeconds, frameSeconds) << "message " << i;
  }
  EXPECT_EQ(dataLost, 0u);
}

TEST_F(AudioDecodingTest, SessionLeavesTheProgramsMachineSettingsAndCaptureAlone) {
  fs::path file = dir / "short.wav";
  writeNoisyRecording(file, 10, 30.0, 9600);
  testing::FakeMachine installed;
  ComPort com2(2);
  programCapture().reset();
  programCapture().start(&com2);
  programCapture().store(0x8123);
  settings().setBitRate(4800);
  settings().hangTime = 0;  // the operator's Delay toggle
  settings().invertSlicer = true;
  const Machine before = machine();
  const std::size_t programAccesses = installed.bus.accesses.size();
  auto programUntouched = [&](const char* when) {
    EXPECT_EQ(machine().bus, before.bus) << when;
    EXPECT_EQ(installed.bus.accesses.size(), programAccesses) << when << ": the session ran on a PC of its own";
    EXPECT_EQ(installed.vectors.vector(0x0B), programCapture().handler()) << when;
    EXPECT_EQ(settings().bitRate, 4800) << when;
    EXPECT_EQ(settings().messagesPerSecond, 33) << when;
    EXPECT_EQ(settings().hangTime, 0) << when;
    EXPECT_TRUE(settings().invertSlicer) << when;
    EXPECT_EQ(programCapture().ring().writeIndex, 1u) << when;
    EXPECT_EQ(programCapture().ring().samples[0], 0x8123) << when;
  };
  {
    AudioDecodeSession session(AudioDecodeOptions{file.string()}, [&](const TimedMessage&) {
      programUntouched("while it decodes");
    });
    session.run();
    EXPECT_GT(session.goodMessages(), 10u);
    EXPECT_FALSE(session.slicerInverted()) << "its own polarity, as it was given";
  }
  programUntouched("after it");
}

TEST_F(AudioDecodingTest, DamagedFileGivesWhatCameBeforeTheDamageAndSaysWhy) {
  const std::vector<SynthFrame> frames = randomFrames(100, 6);
  const std::string file = (dir / "damaged.flac").string();
  if (!testing::writeFlac(file, synthAudio(synthFrameBits(frames, SiteKind::standard), AudioSynthOptions{})))
    GTEST_SKIP() << "no FLAC in this libsndfile";
  testing::damageMiddle(file);
  std::size_t good = 0;
  AudioDecodeSession session(AudioDecodeOptions{file}, [&](const TimedMessage& t) { good += !t.message.hasErrors; });
  ASSERT_EQ(session.error(), "");
  session.run();
  EXPECT_GT(good, 40u);
  EXPECT_LT(good, 160u);
  EXPECT_NE(session.readError().find(file), std::string::npos) << session.readError();
  EXPECT_NE(session.readError().find("damaged"), std::string::npos) << session.readError();
}

TEST_F(AudioDecodingTest, BadInputsAreNamedWithTheirReason) {
  std::ofstream(dir / "empty.wav").close();
  std::ofstream(dir / "text.wav") << "not audio at all, just some words in a file\n";
  struct Case {
    std::string input;
    const char* reason;
  };
  const Case cases[] = {{(dir / "missing.wav").string(), "No such file or directory"},
                        {(dir / "empty.wav").string(), "empty"},
                        {(dir / "text.wav").string(), ""}};
  for (const Case& c : cases) {
    AudioDecodeSession session(AudioDecodeOptions{c.input}, [](const TimedMessage&) {});
    EXPECT_NE(session.error().find(c.input), std::string::npos) << session.error();
    EXPECT_NE(session.error().find(c.reason), std::string::npos) << session.error();
    session.run();
    EXPECT_EQ(session.messages(), 0u);
  }
}

// Half a second of silence on either side; 40 dB noise over the signal, or
// over the silence too; a receiver tuned off the channel shifts the signal.
TEST_F(AudioDecodingTest, SignalBetweenSilencesKeepsItsFirstAndLastFrames) {
  struct Case {
    const char* name;
    double dcOffset;
    bool noisySilence;
  };
  const Case cases[] = {{"quiet receiver", 0.0, false}, {"noisy silence", 0.0, true}, {"mistuned", 0.2, true}};
  const std::vector<SynthFrame> frames = randomFrames(150, 3);
  const std::vector<float> signal = synthAudio(synthFrameBits(frames, SiteKind::standard), AudioSynthOptions{});
  const std::size_t silence = 24000;
  for (const Case& c : cases) {
    std::vector<float> audio(silence, 0.0f);
    for (float sample : signal) audio.push_back(static_cast<float>(sample + c.dcOffset));
    audio.resize(audio.size() + silence, 0.0f);
    std::mt19937 random(9);
    std::normal_distribution<double> noise(0.0, std::sqrt(meanPower(signal) / 1e4));
    for (std::size_t n = 0; n < audio.size(); ++n) {
      const bool inSignal = n >= silence && n < silence + signal.size();
      if (c.noisySilence || inSignal) audio[n] += static_cast<float>(noise(random));
    }
    EXPECT_EQ(decodeSamples(audio), wordsOf(frames)) << c.name;
    EXPECT_EQ(session_->frames(), 150u) << c.name;
  }
}

struct SilenceStart {
  double silenceSeconds;
  double dcOffset;
  std::uint32_t seed;
};

struct SilenceCase {
  const char* name;
  int bitRate;
  std::vector<SilenceStart> starts;
};

class SignalAfterSilenceTest : public AudioDecodingTest, public ::testing::WithParamInterface<SilenceCase> {};

// A signal that starts within the first few tenths of a second after a
// silence: the levels are still settling on the silence, and must settle
// afresh on the signal, at once, whatever its offset (a receiver tuned off
// the channel). Every scene, either site kind, noise of its own seed at 40 dB
// for each start, 150 frames each, all of them kept.
TEST_P(SignalAfterSilenceTest, EveryFrameOfEverySceneIsKept) {
  const SilenceCase& c = GetParam();
  for (const SynthScene& scene : synthScenes()) {
    const std::vector<SynthFrame> frames = framesForSeconds(scene.frames, 150.0 * 288 / c.bitRate, c.bitRate);
    const std::vector<SynthFrame> sent(frames.begin(), frames.begin() + 150);
    for (SiteKind site : {SiteKind::standard, SiteKind::esk}) {
      AudioSynthOptions options;
      options.bitRate = c.bitRate;
      const std::vector<float> clean = synthAudio(synthFrameBits(sent, site), options);
      const double noise = noiseRms(meanPower(clean), 40);
      const MaskMode mask = site == SiteKind::esk ? MaskMode::esk : MaskMode::none;
      for (const SilenceStart& start : c.starts) {
        std::mt19937 random(start.seed);
        std::normal_distribution<double> gaussian(0.0, noise);
        std::vector<float> audio(static_cast<std::size_t>(start.silenceSeconds * options.sampleRateHz), 0.0f);
        for (float sample : clean) audio.push_back(static_cast<float>(sample + gaussian(random) + start.dcOffset));
        const std::string what = std::string(scene.name) + (site == SiteKind::esk ? " esk" : " standard") +
                                 " after " + std::to_string(start.silenceSeconds) + " s, offset " +
                                 std::to_string(start.dcOffset);
        EXPECT_EQ(decodeSamples(std::move(audio), c.bitRate, mask), wordsOf(sent)) << what;
        EXPECT_EQ(session_->frames(), 150u) << what;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BitRates, SignalAfterSilenceTest,
                         ::testing::Values(SilenceCase{"At9600", 9600, {{0.1, 0.0, 1}, {0.1, 0.3, 2}, {0.05, -0.3, 3}}},
                                           SilenceCase{"At4800", 4800, {{0.1, 0.3, 4}, {0.2, -0.3, 5}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A float recording may hold samples that are no audio at all.
TEST_F(AudioDecodingTest, BadSamplesAreCountedAndDecodingGoesOnAroundThem) {
  const std::vector<SynthFrame> frames = randomFrames(40, 4);
  std::vector<float> audio = synthAudio(synthFrameBits(frames, SiteKind::standard), AudioSynthOptions{});
  audio.insert(audio.begin(), std::numeric_limits<float>::quiet_NaN());
  audio[audio.size() / 2] = std::numeric_limits<float>::infinity();
  audio[audio.size() / 3] = 3e38f;
  EXPECT_EQ(decodeSamples(audio), wordsOf(frames));
  EXPECT_EQ(session_->badSamples(), 3u);
}

// What one session gives: every message with its time, and the state it ends in.
struct HeardMessage {
  double seconds;
  std::uint32_t raw;
  std::uint32_t word;
  bool hasErrors;
  bool operator==(const HeardMessage&) const = default;
};

struct SessionResult {
  std::vector<HeardMessage> messages;
  std::uint32_t frames = 0;
  std::uint32_t dataLost = 0;
  bool slicerInverted = false;
  AudioPolarity polarity = AudioPolarity::unknown;
  bool operator==(const SessionResult&) const = default;
};

// One input of the side-by-side decode: a source made afresh for each run.
struct SessionInput {
  std::string name;
  std::function<std::unique_ptr<AudioSource>()> source;
  AudioDecodeOptions options;
};

SessionResult decodeInput(const SessionInput& input) {
  SessionResult result;
  AudioDecodeSession session(input.source(), input.options, [&](const TimedMessage& timed) {
    result.messages.push_back({timed.seconds, timed.message.raw, timed.message.word, timed.message.hasErrors});
  });
  EXPECT_EQ(session.error(), "") << input.name;
  session.run();
  result.frames = session.frames();
  result.dataLost = session.dataLost();
  result.slicerInverted = session.slicerInverted();
  result.polarity = session.audioPolarity();
  return result;
}

SessionInput recordingInput(const std::string& name, const fs::path& file) {
  return {name, [file] { return openAudioSource(file.string(), AudioOptions{}).source; },
          AudioDecodeOptions{file.string(), 9600}};
}

SessionInput sceneInput(const std::string& scene, int bitRate, bool audioInverted, bool pinInverted) {
  AudioSynthOptions audio;
  audio.bitRate = bitRate;
  audio.snrDb = 12;
  audio.clockErrorPpm = bitRate == 4800 ? -200 : 120;
  audio.inverted = audioInverted;
  std::vector<SynthFrame> frames = framesForSeconds(findScene(scene)->frames, 4.0, bitRate);
  appendClosingFrames(frames);
  auto samples = std::make_shared<const std::vector<float>>(synthAudio(synthFrameBits(frames, SiteKind::standard), audio));
  return {scene + " at " + std::to_string(bitRate),
          [samples, rate = audio.sampleRateHz] { return std::make_unique<testing::ScriptedAudioSource>(*samples, rate); },
          AudioDecodeOptions{"", bitRate, 48000, pinInverted, MaskMode::automatic}};
}

// Two recordings and two generated scenes of other bit rates and polarities,
// decoded each alone, then all at once on threads of their own: each gives
// exactly what it gave alone.
TEST(AudioSessionsSideBySideTest, EachDecodesOnItsOwnThreadWhatItDecodesAlone) {
  const fs::path discriminator = testing::edacsTestdata("dsd-neo/derived/edacs_discriminator_48k.wav");
  const fs::path lowRate = testing::edacsTestdata("ledacs/derived/l_12500Hz.wav");
  ZEMBRIX_SKIP_WITHOUT(discriminator);
  ZEMBRIX_SKIP_WITHOUT(lowRate);
  const std::vector<SessionInput> inputs = {
      recordingInput("discriminator recording", discriminator), recordingInput("12.5 kHz recording", lowRate),
      sceneInput("busy", 4800, false, false), sceneInput("demo", 9600, true, true)};

  std::vector<SessionResult> alone;
  for (const SessionInput& input : inputs) {
    alone.push_back(decodeInput(input));
    EXPECT_GT(alone.back().messages.size(), 100u) << input.name;
  }
  ASSERT_NE(alone[0].messages, alone[1].messages);
  ASSERT_NE(alone[2].slicerInverted, alone[3].slicerInverted) << "each keeps a polarity of its own";

  std::vector<SessionResult> together(inputs.size());
  {
    std::atomic<std::size_t> ready{0};
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < inputs.size(); ++i)
      threads.emplace_back([&, i] {
        // All start together, so the sessions overlap from their first sample.
        ready.fetch_add(1);
        while (ready.load() < inputs.size()) std::this_thread::yield();
        together[i] = decodeInput(inputs[i]);
      });
    for (std::thread& thread : threads) thread.join();
  }
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    EXPECT_EQ(together[i].messages.size(), alone[i].messages.size()) << inputs[i].name;
    EXPECT_TRUE(together[i] == alone[i]) << inputs[i].name;
  }
}

}  // namespace
}  // namespace zembrix
