// Generates EDACS control-channel test audio, or a span of complex baseband
// holding the control channel and the voice channels, from message words or a built-in scene.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "synth/audio_stream.h"
#include "synth/audio_synth.h"
#include "synth/audio_writer.h"
#include "synth/frame_synth.h"
#include "synth/iq_synth.h"
#include "synth/iq_writer.h"
#include "synth/message_words.h"
#include "synth/scenes.h"
#include "synth/word_file.h"

namespace {

using namespace zembrix;

constexpr const char* usageText =
    "usage: zembrix-synth [options] (--words FILE | --scene NAME) OUTPUT\n"
    "       zembrix-synth --list-scenes\n"
    "  OUTPUT         a WAV file (16-bit mono), or with --raw signed 16-bit little-endian; - for standard output\n"
    "  --words FILE   message words in hex, one or two per line (one frame), # starts a comment\n"
    "  --scene NAME   a built-in scene, played for 10 seconds unless --seconds says otherwise\n"
    "  --rate N       samples per second, 8000 to 1000000 (default 48000)\n"
    "  --bitrate B    9600 or 4800 (default 9600)\n"
    "  --snr DB       add white noise at this signal to noise ratio over the whole band, -100 to 100\n"
    "  --seed N       noise seed (default 1)\n"
    "  --dc X         DC offset, full scale 1, -10 to 10 (default 0)\n"
    "  --ppm X        bit clock error in parts per million, positive fast (default 0)\n"
    "  --amplitude X  signal level, full scale 1, 0 to 10 (default 0.5)\n"
    "  --invert       inverted audio polarity\n"
    "  --esk          an ESK site: words sent with bits 27 and 25 inverted\n"
    "  --seconds N    repeat the words to this length, at most 86400 unless streamed\n"
    "  --raw          raw samples instead of WAV\n"
    "  --stream       raw samples written as they are made, for a --seconds of any length\n"
    "  --iq FORMAT    complex baseband instead of audio, cu8 (as rtl_sdr writes), cs16 or cf32, written as made:\n"
    "                 the control channel FM-modulated (--amplitude 0.5 is +-3 kHz), and each voice channel N\n"
    "                 a tone of 400 + 80 x N Hz while its call is on (until 16 frames after its last\n"
    "                 assignment), then 0.1 s of dotting; --snr is each carrier over the noise in one channel\n"
    "  --iq-rate N    samples per second, 240000 to 10000000 (default 2400000)\n"
    "  --iq-center MHZ  the span's centre (default 851)\n"
    "  --iq-control MHZ the control channel, channel 1 (default the centre)\n"
    "  --iq-spacing KHZ 12.5 or 25 (default 12.5): channel N lies (N - 1) x spacing above the control\n"
    "                 channel, its voice at 2.5 or 5 kHz deviation\n"
    "  --iq-channel N=MHZ  channel N elsewhere, as often as needed\n"
    "  --iq-offset HZ every carrier moved by this (default 0)\n"
    "  --iq-ppm X     the receiver's reference X ppm fast: carriers lower by X ppm of the centre (default 0)\n"
    "  --iq-level X   each carrier's amplitude, full scale 1, 0 to 1 (default 0.2)\n"
    "  --sigmf        with --iq: OUTPUT ends in .sigmf-data, and its .sigmf-meta is written beside it\n"
    "Two idle frames close the signal so that a decoder hands over every word.\n"
    "The output is held in memory, at most 33554432 samples (11 minutes at 48000 per second), unless streamed.\n";

constexpr double defaultSceneSeconds = 10;
// Levels and ratios that keep every sample a number, rates the decoder reads,
// and an output that fits in memory.
constexpr double largestLevel = 10;
constexpr double largestSnrDb = 100;
constexpr int lowestRateHz = 8000;
constexpr int highestRateHz = 1'000'000;
constexpr double longestSeconds = 86400;
constexpr double longestStreamedSeconds = 1e9;
constexpr std::size_t mostSamples = std::size_t{1} << 25;

[[noreturn]] void usage(const std::string& problem) {
  if (!problem.empty()) std::fprintf(stderr, "zembrix-synth: %s\n", problem.c_str());
  std::fputs(usageText, problem.empty() ? stdout : stderr);
  std::exit(problem.empty() ? 0 : 2);
}

[[noreturn]] void failure(const std::string& problem) {
  std::fprintf(stderr, "zembrix-synth: %s\n", problem.c_str());
  std::exit(1);
}

template <typename Number>
std::string shown(Number value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

template <typename Number>
std::optional<Number> parseNumber(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if constexpr (std::is_floating_point_v<Number>) {
    if (!std::isfinite(value)) return std::nullopt;
  }
  return value;
}

struct Arguments {
  AudioSynthOptions audio;
  SiteKind site = SiteKind::standard;
  std::string wordFile;
  std::string scene;
  std::optional<double> seconds;
  bool raw = false;
  bool stream = false;
  std::optional<IqSampleFormat> iq;
  IqSynthOptions iqOptions;
  std::optional<double> controlMHz;
  bool sigmf = false;
  std::string output;
};

void listScenes() {
  for (const SynthScene& scene : synthScenes()) {
    std::printf("%-12s %s\n", std::string(scene.name).c_str(), std::string(scene.description).c_str());
  }
  std::exit(0);
}

Arguments parseArguments(int argc, char** argv) {
  Arguments args;
  bool haveOutput = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&]() -> std::string_view {
      if (i + 1 >= argc) usage(std::string(arg) + " lacks its value");
      return argv[++i];
    };
    auto number = [&](auto example, const char* what) {
      const std::string_view text = value();
      const auto parsed = parseNumber<decltype(example)>(text);
      if (!parsed) usage(std::string(arg) + " is " + what + ", not \"" + std::string(text) + "\"");
      return *parsed;
    };
    auto numberWithin = [&](auto lowest, auto highest, const char* what) {
      const auto parsed = number(lowest, what);
      if (parsed < lowest || parsed > highest)
        usage(std::string(arg) + " is between " + shown(lowest) + " and " + shown(highest) + ", not " + argv[i]);
      return parsed;
    };
    if (arg == "--words") {
      args.wordFile = value();
    } else if (arg == "--scene") {
      args.scene = value();
    } else if (arg == "--list-scenes") {
      listScenes();
    } else if (arg == "--rate") {
      args.audio.sampleRateHz = numberWithin(lowestRateHz, highestRateHz, "a whole number of samples per second");
    } else if (arg == "--bitrate") {
      args.audio.bitRate = number(0, "9600 or 4800");
      if (args.audio.bitRate != 9600 && args.audio.bitRate != 4800) usage("--bitrate is 9600 or 4800");
    } else if (arg == "--snr") {
      args.audio.snrDb = numberWithin(-largestSnrDb, largestSnrDb, "a number of dB");
    } else if (arg == "--seed") {
      args.audio.noiseSeed = number(0u, "a whole number");
    } else if (arg == "--dc") {
      args.audio.dcOffset = numberWithin(-largestLevel, largestLevel, "a number");
    } else if (arg == "--ppm") {
      args.audio.clockErrorPpm = number(0.0, "a number");
      if (std::abs(args.audio.clockErrorPpm) >= 1e5) usage("--ppm is below 100000 either way");
    } else if (arg == "--amplitude") {
      args.audio.amplitude = numberWithin(0.0, largestLevel, "a number");
    } else if (arg == "--invert") {
      args.audio.inverted = true;
    } else if (arg == "--esk") {
      args.site = SiteKind::esk;
    } else if (arg == "--seconds") {
      args.seconds = numberWithin(0.0, longestStreamedSeconds, "a number of seconds");
    } else if (arg == "--raw") {
      args.raw = true;
    } else if (arg == "--stream") {
      args.stream = args.raw = true;
    } else if (arg == "--iq") {
      const std::string_view name = value();
      args.iq = iqSampleFormatNamed(name);
      if (!args.iq) usage("--iq is cu8, cs16 or cf32, not \"" + std::string(name) + "\"");
    } else if (arg == "--iq-rate") {
      args.iqOptions.sampleRateHz = numberWithin(240'000, 10'000'000, "a whole number of samples per second");
    } else if (arg == "--iq-center") {
      args.iqOptions.centreHz = numberWithin(1.0, 10'000.0, "a frequency in MHz") * 1e6;
    } else if (arg == "--iq-control") {
      args.controlMHz = numberWithin(1.0, 10'000.0, "a frequency in MHz");
    } else if (arg == "--iq-spacing") {
      const double spacing = number(0.0, "12.5 or 25");
      if (spacing != 12.5 && spacing != 25) usage("--iq-spacing is 12.5 or 25");
      args.iqOptions.channelSpacingHz = spacing * 1e3;
    } else if (arg == "--iq-channel") {
      const std::string_view text = value();
      const std::size_t equals = text.find('=');
      const auto channel = parseNumber<unsigned>(text.substr(0, std::min(equals, text.size())));
      const auto mhz = equals == std::string_view::npos ? std::nullopt : parseNumber<double>(text.substr(equals + 1));
      if (!channel || *channel < 1 || *channel > 31 || !mhz || *mhz < 1 || *mhz > 10'000)
        usage("--iq-channel is N=MHZ with N from 1 to 31, not \"" + std::string(text) + "\"");
      args.iqOptions.channelHz[*channel] = *mhz * 1e6;
    } else if (arg == "--iq-offset") {
      args.iqOptions.offsetHz = numberWithin(-1e6, 1e6, "a number of Hz");
    } else if (arg == "--iq-ppm") {
      args.iqOptions.receiverPpm = numberWithin(-1000.0, 1000.0, "a number");
    } else if (arg == "--iq-level") {
      args.iqOptions.carrierLevel = numberWithin(0.0, 1.0, "a number");
    } else if (arg == "--sigmf") {
      args.sigmf = true;
    } else if (arg == "-h" || arg == "--help") {
      usage("");
    } else if (arg.size() > 1 && arg[0] == '-') {
      usage("unknown option " + std::string(arg));
    } else if (!haveOutput) {
      args.output = arg;
      haveOutput = true;
    } else {
      usage("only one output");
    }
  }
  if (args.wordFile.empty() == args.scene.empty()) usage("give either --words FILE or --scene NAME");
  if (!haveOutput) usage("no output");
  args.iqOptions.controlHz = args.controlMHz ? *args.controlMHz * 1e6 : args.iqOptions.centreHz;
  args.iqOptions.snrDb = args.audio.snrDb;
  args.iqOptions.noiseSeed = args.audio.noiseSeed;
  if (args.sigmf && !args.iq) usage("--sigmf goes with --iq");
  if (args.sigmf && !args.output.ends_with(sigmfDataSuffix)) usage("with --sigmf, OUTPUT ends in .sigmf-data");
  if (!args.stream && args.seconds > longestSeconds)
    usage("--seconds is between 0 and " + shown(longestSeconds) + " (any length with --stream), not " +
          shown(*args.seconds));
  return args;
}

std::vector<SynthFrame> contentFrames(const Arguments& args) {
  if (!args.scene.empty()) {
    const SynthScene* scene = findScene(args.scene);
    if (!scene) usage("no scene \"" + args.scene + "\" (--list-scenes shows them)");
    return {scene->frames.begin(), scene->frames.end()};
  }
  const WordFile words = readWordFile(args.wordFile);
  if (!words.error.empty()) failure(words.error);
  return words.frames;
}

double secondsToPlay(const Arguments& args) {
  return args.seconds.value_or(args.scene.empty() ? 0 : defaultSceneSeconds);
}

void checkLength(std::size_t frameCount, const AudioSynthOptions& audio) {
  const std::size_t samples = synthSampleCount(frameCount * synthFrameLength, audio);
  if (samples <= mostSamples) return;
  usage("the output would hold " + shown(samples) + " samples, more than the " + shown(mostSamples) + " (" +
        shown(static_cast<long>(mostSamples / audio.sampleRateHz)) + " s at --rate " + shown(audio.sampleRateHz) +
        ") this tool holds: fewer --seconds, fewer words or a lower --rate");
}

void reportClipped(std::uint64_t clipped, std::uint64_t total) {
  if (clipped == 0) return;
  std::fprintf(stderr, "zembrix-synth: %llu of %llu samples clipped\n", static_cast<unsigned long long>(clipped),
               static_cast<unsigned long long>(total));
}

int synthesise(const Arguments& args) {
  const std::vector<SynthFrame> content = contentFrames(args);
  std::vector<SynthFrame> frames = framesForSeconds(content, secondsToPlay(args), args.audio.bitRate);
  appendClosingFrames(frames);
  checkLength(frames.size(), args.audio);
  const std::vector<float> samples = synthAudio(synthFrameBits(frames, args.site), args.audio);
  reportClipped(clippedSamples(samples), samples.size());
  const std::vector<std::uint8_t> bytes =
      args.raw ? encodeRawPcm16(samples) : encodeWav(samples, args.audio.sampleRateHz);
  if (bytes.empty()) failure("cannot encode the WAV");
  const std::string error = writeAudioBytes(args.output, bytes);
  if (!error.empty()) failure(error);
  return 0;
}

// The content played over and over, its calls going on, then the closing
// frames; a block at a time, so any length fits in memory.
int stream(const Arguments& args) {
  const std::vector<SynthFrame> content = contentFrames(args);
  const std::uint64_t contentCount =
      content.empty() ? 0 : frameCountForSeconds(content.size(), secondsToPlay(args), args.audio.bitRate);
  const SynthFrame closing{idleWord, idleWord};
  SynthAudioStream audio(
      [&](std::uint64_t i) { return i < contentCount ? content[i % content.size()] : closing; },
      contentCount + closingFrameCount, args.site, args.audio);
  AudioFileWriter output(args.output);
  std::uint64_t clipped = 0;
  std::uint64_t total = 0;
  for (std::span<const float> block = audio.next(); !block.empty(); block = audio.next()) {
    clipped += clippedSamples(block);
    total += block.size();
    if (const std::string error = output.write(encodeRawPcm16(block)); !error.empty()) failure(error);
  }
  if (const std::string error = output.close(); !error.empty()) failure(error);
  reportClipped(clipped, total);
  std::fprintf(stderr, "zembrix-synth: %llu frames, %llu samples\n",
               static_cast<unsigned long long>(audio.framesPlayed()), static_cast<unsigned long long>(total));
  return 0;
}

// The span a block at a time, whatever its length.
int streamIq(const Arguments& args) {
  const std::vector<SynthFrame> content = contentFrames(args);
  const std::uint64_t contentCount =
      content.empty() ? 0 : frameCountForSeconds(content.size(), secondsToPlay(args), args.audio.bitRate);
  const SynthFrame closing{idleWord, idleWord};
  SynthIqStream iq([&](std::uint64_t i) { return i < contentCount ? content[i % content.size()] : closing; },
                   contentCount + closingFrameCount, args.site, args.audio, args.iqOptions);
  AudioFileWriter output(args.output);
  std::uint64_t clipped = 0;
  std::uint64_t total = 0;
  std::vector<std::uint8_t> bytes;
  for (auto block = iq.next(); !block.empty(); block = iq.next()) {
    bytes.clear();
    clipped += encodeIq(block, *args.iq, bytes);
    total += 2 * block.size();
    if (const std::string error = output.write(bytes); !error.empty()) failure(error);
  }
  if (const std::string error = output.close(); !error.empty()) failure(error);
  if (clipped > 0)
    std::fprintf(stderr, "zembrix-synth: %llu of %llu components clipped: a lower --iq-level\n",
                 static_cast<unsigned long long>(clipped), static_cast<unsigned long long>(total));
  if (args.sigmf) {
    const std::string meta = sigmfMeta(*args.iq, args.iqOptions.sampleRateHz, args.iqOptions.centreHz,
                                       "zembrix-synth " + (args.scene.empty() ? "words " + args.wordFile : "scene " + args.scene));
    const std::string metaPath = args.output.substr(0, args.output.size() - sigmfDataSuffix.size()) + std::string(sigmfMetaSuffix);
    const std::string error = writeAudioBytes(metaPath, std::vector<std::uint8_t>(meta.begin(), meta.end()));
    if (!error.empty()) failure(error);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const Arguments args = parseArguments(argc, argv);
  try {
    if (args.iq) return streamIq(args);
    return args.stream ? stream(args) : synthesise(args);
  } catch (const std::bad_alloc&) {
    failure("not enough memory for the output: fewer --seconds, fewer words or a lower --rate");
  }
}
