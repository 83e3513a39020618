/*
 * Checks the audio inputs and the line that listens to them: what openAudioSource makes of files,
 * UDP ports and capture device names, how raw streams and devices yield samples, and how AudioLine
 * turns samples into timed modem input changes. Sources are driven by read or readShorts until
 * atEnd, and then asked for error or overruns. Samples are compared on a scale where the 16-bit
 * value 32768 would be 1.0. The line tests take their expected changes from an AudioSlicer run
 * directly over the same audio, so they test the line's timing, pin mask, waiting and threading
 * rather than the slicing.
 */
#include "platform/devices/audio_source.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sndfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "decode/audio_line.h"
#include "decode/audio_slicer.h"
#include "doubles/audio_scripted_source.h"
#include "doubles/audio_signal.h"
#include "doubles/damaged_flac.h"
#include "doubles/fake_pcm_capture.h"
#include "doubles/small_edge_consumer.h"
#include "doubles/udp_sender.h"

namespace zembrix {
namespace {

namespace fs = std::filesystem;

class AudioFiles : public ::testing::Test {
 protected:
  AudioFiles() {
    std::string pattern = (fs::temp_directory_path() / "zembrix-audio-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place with a unique ending, so it needs the
    // writable buffer of a non-const string. The unique name keeps test runs at the same time out
    // of each other's files.
    directory_ = fs::path(::mkdtemp(pattern.data()));
  }
  ~AudioFiles() override { fs::remove_all(directory_); }

  std::string path(const std::string& name) const { return (directory_ / name).string(); }

  // Frame-interleaved 16-bit samples.
  std::string writeWav(const std::string& name, int rateHz, int channels,
                       const std::vector<std::int16_t>& interleaved) {
    SF_INFO info{};
    info.samplerate = rateHz;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path(name).c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr);
    // sf_writef_short counts frames, not values: 1554 interleaved values in two channels are 777
    // frames.
    sf_writef_short(file, interleaved.data(), static_cast<sf_count_t>(interleaved.size() / channels));
    sf_close(file);
    return path(name);
  }

  std::string writeBytes(const std::string& name, const std::string& bytes) {
    std::ofstream(path(name), std::ios::binary) << bytes;
    return path(name);
  }

  std::string readBytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path directory_;
};

// Collects samples in blocks of span until the source says it is at its end. A read may give fewer
// than span, so only the first count values of the block are kept. A count of zero does not stop
// the loop, so a live source must already be closed, or this never returns.
std::vector<float> readAll(AudioSource& source, std::size_t span = 100) {
  std::vector<float> all;
  std::vector<float> block(span);
  while (!source.atEnd()) {
    std::size_t count = source.read(block);
    all.insert(all.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(count));
  }
  return all;
}

TEST_F(AudioFiles, BadInputsNameTheInputAndTheReason) {
  std::string wav = writeWav("good.wav", 12500, 1, std::vector<std::int16_t>(1000, 100));
  // The WAV header written here takes 44 bytes. All 44 alone make a sound file without samples,
  // while the first 20 stop inside the header and must be reported as damage.
  std::string header = readBytes(wav).substr(0, 44);
  struct Case {
    std::string input;
    AudioOptions options;
    std::string reason;
  };
  // The two numbers in the options are the sample rate and the bit rate. slow.wav is opened with
  // 48000 but refused for 8000 Hz, because a sound file's own rate is the one that counts; raw
  // input on "-" has no header, so there the option itself is judged. The address in the "cannot
  // listen" case comes from a range reserved for documentation, so no local interface should have
  // it.
  const Case cases[] = {
      {path("missing.wav"), {}, "No such file or directory"},
      {writeBytes("empty.wav", ""), {}, "the file is empty"},
      {writeBytes("notes.wav", "frequencies of the site, one a line\n851.375\n"), {}, "not a sound file"},
      {writeBytes("cut-in-header.wav", header.substr(0, 20)), {}, "damaged or unsupported sound file"},
      {writeBytes("header-only.wav", header), {}, "no audio samples"},
      {writeWav("slow.wav", 8000, 1, std::vector<std::int16_t>(800, 5)), {48000, 9600},
       "sample rate 8000 Hz is too low for 9600 bit/s"},
      {directory_.string(), {}, "is a directory"},
      {"-", {4000, 4800}, "sample rate 4000 Hz is too low for 4800 bit/s"},
      {"udp:73x5", {}, "bad UDP port \"73x5\""},
      {"udp:127.0.0.1:70000", {}, "bad UDP port \"70000\""},
      {"udp:192.0.2.1:7355", {}, "cannot listen"},
      {"alsa:", {}, "no capture device named"},
      {"alsa:zembrix_no_such_capture_device", {}, "cannot open capture device"},
  };
  for (const Case& c : cases) {
    AudioInput opened = openAudioSource(c.input, c.options);
    EXPECT_EQ(opened.source, nullptr) << c.input;
    // rfind with position 0 can match only at the very start, so this tests that the message
    // begins with the input's name.
    EXPECT_EQ(opened.error.rfind("Audio input \"" + c.input + "\": ", 0), 0u) << opened.error;
    EXPECT_NE(opened.error.find(c.reason), std::string::npos) << opened.error;
  }
}

TEST_F(AudioFiles, SoundFileGivesItsFirstChannelAtItsOwnRate) {
  std::vector<std::int16_t> interleaved;
  // The first channel climbs from -15000 to 776 * 40 - 15000 = 16040, inside the 16-bit range. The
  // second holds other values, so a mix of the channels or a swap would show.
  for (int i = 0; i < 777; ++i) {
    interleaved.push_back(static_cast<std::int16_t>(i * 40 - 15000));
    interleaved.push_back(static_cast<std::int16_t>(-i));
  }
  AudioInput opened = openAudioSource(writeWav("stereo.wav", 12500, 2, interleaved), {});
  ASSERT_NE(opened.source, nullptr) << opened.error;
  EXPECT_EQ(opened.source->sampleRateHz(), 12500);
  EXPECT_FALSE(opened.source->isLive());
  EXPECT_FALSE(opened.source->givesShorts()) << "the first of two channels comes as floats";
  // 777 samples in blocks of 64 are twelve full blocks and one of 9, so the short last block is
  // covered too.
  std::vector<float> samples = readAll(*opened.source, 64);
  ASSERT_EQ(samples.size(), 777u);
  for (int i = 0; i < 777; ++i) ASSERT_FLOAT_EQ(samples[i], (i * 40 - 15000) / 32768.0f) << i;
}

TEST_F(AudioFiles, FileCutShortInItsDataGivesTheSamplesThatAreThere) {
  std::vector<std::int16_t> ramp(1000);
  for (int i = 0; i < 1000; ++i) ramp[i] = static_cast<std::int16_t>(i);
  std::string whole = readBytes(writeWav("whole.wav", 48000, 1, ramp));
  // Keeps the header, 300 whole samples and one byte of the next, 645 bytes in all, while the
  // header still promises 1000 samples. The odd byte must not become a sample.
  AudioInput opened = openAudioSource(writeBytes("cut.wav", whole.substr(0, 44 + 2 * 300 + 1)), {});
  ASSERT_NE(opened.source, nullptr) << opened.error;
  std::vector<float> samples = readAll(*opened.source);
  ASSERT_EQ(samples.size(), 300u);
  EXPECT_FLOAT_EQ(samples.back(), 299 / 32768.0f);
  EXPECT_EQ(opened.source->error(), "") << "a recording cut off is read as far as it goes";
}

TEST_F(AudioFiles, LongMonoFileGivesEverySampleOnceInOrderWhateverTheBlocks) {
  // Longer than the source reads at a time, so its reads ahead meet blocks of every kind.
  std::vector<std::int16_t> ramp(3 * 65536 + 777);
  // 7919 is odd, so i * 7919 % 65536 takes each 16-bit value once in every 65536 samples, and
  // neighbours lie far apart: the first two are -32768 and -24849. A sample lost, doubled or out
  // of place therefore shows at once.
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::int16_t>(i * 7919 % 65536 - 32768);
  const std::string wav = writeWav("long.wav", 48000, 1, ramp);
  for (std::size_t span : {1u, 1000u, 4096u, 65536u, 100000u}) {
    AudioInput opened = openAudioSource(wav, {});
    ASSERT_NE(opened.source, nullptr) << opened.error;
    std::vector<float> samples = readAll(*opened.source, span);
    ASSERT_EQ(samples.size(), ramp.size()) << span;
    // Exact comparison is right here: dividing a 16-bit value by 32768, a power of two, loses
    // nothing in a float.
    for (std::size_t i = 0; i < ramp.size(); ++i) ASSERT_EQ(samples[i], ramp[i] / 32768.0f) << i << " in " << span;
    EXPECT_EQ(opened.source->error(), "");
  }
  // As 16-bit samples, and as floats and 16-bit samples by turns.
  for (std::size_t span : {1u, 4096u, 100000u}) {
    AudioInput opened = openAudioSource(wav, {});
    ASSERT_NE(opened.source, nullptr) << opened.error;
    ASSERT_TRUE(opened.source->givesShorts());
    std::vector<std::int16_t> shorts(span);
    std::vector<float> floats(span);
    std::vector<std::int16_t> got;
    // Span 4096 starts with floats and the other spans with 16-bit samples. Both calls must move
    // the same reading position, or samples would be lost or repeated at each change of kind.
    for (bool asShorts = span != 4096;; asShorts = !asShorts) {
      std::size_t count = asShorts ? opened.source->readShorts(shorts) : opened.source->read(floats);
      // A count of zero ends the loop only together with atEnd, and samples that arrive with the
      // last read are stored before the loop can stop.
      if (count == 0 && opened.source->atEnd()) break;
      for (std::size_t i = 0; i < count; ++i)
        got.push_back(asShorts ? shorts[i] : static_cast<std::int16_t>(std::lround(floats[i] * 32768)));
    }
    EXPECT_EQ(got, ramp) << span;
  }
}

// Damage in the middle of a compressed file ends the reading early, as if the
// file were short; the source says so.
TEST_F(AudioFiles, DamagedFlacStopsWithAnErrorNamingTheFile) {
  // The fixed seed makes the noise the same in each run of a build, so the damage meets the same
  // data.
  std::mt19937 random(5);
  std::uniform_real_distribution<float> level(-0.3f, 0.3f);
  std::vector<float> noise(96000);
  for (float& sample : noise) sample = level(random);
  const std::string damaged = path("damaged.flac");
  // Both files are written from the same noise. The undamaged one is the control: it must read in
  // full, so a short reading of the other is due to the damage.
  if (!testing::writeFlac(path("clean.flac"), noise) || !testing::writeFlac(damaged, noise))
    GTEST_SKIP() << "no FLAC in this libsndfile";
  testing::damageMiddle(damaged);

  AudioInput clean = openAudioSource(path("clean.flac"), {});
  ASSERT_NE(clean.source, nullptr) << clean.error;
  EXPECT_EQ(readAll(*clean.source, 4096).size(), noise.size());
  EXPECT_EQ(clean.source->error(), "");

  AudioInput opened = openAudioSource(damaged, {});
  ASSERT_NE(opened.source, nullptr) << opened.error;
  // readAll returns only if the damage brings the source to its end; a source that kept giving
  // zero samples without ending would hang here.
  EXPECT_LT(readAll(*opened.source, 4096).size(), noise.size());
  // Only the start of the message is compared, since how far the decoder gets before it gives up
  // is not fixed here.
  EXPECT_EQ(opened.source->error().rfind("Audio input \"" + damaged + "\": damaged: reading stopped after ", 0), 0u)
      << opened.source->error();
}

// Little-endian 16-bit bytes of the values.
std::string rawBytes(const std::vector<std::int16_t>& values) {
  std::string bytes;
  for (std::int16_t value : values) {
    // The unsigned copy keeps sign bits out of the shift: -1 becomes 0xFFFF and gives the bytes FF
    // FF. The low byte goes first, so 258, which is 0x0102, gives 02 and then 01.
    auto word = static_cast<std::uint16_t>(value);
    bytes.push_back(static_cast<char>(word & 0xFF));
    bytes.push_back(static_cast<char>(word >> 8));
  }
  return bytes;
}

TEST(RawStreamSourceTest, ReadsSamplesSplitAnywhereUntilThePipeCloses) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  const std::vector<std::int16_t> values = {0, 1, -1, 32767, -32768, 12345, -6700, 258};
  // Eight samples and one extra byte make 17 bytes.
  std::string bytes = rawBytes(values) + "\x7F";  // and half a sample at the end
  RawStreamSource source(pipeEnds[0], 12500, true);
  EXPECT_EQ(source.sampleRateHz(), 12500);
  EXPECT_TRUE(source.isLive());
  EXPECT_EQ(source.pollDescriptor(), pipeEnds[0]);

  std::vector<float> got;
  std::vector<float> block(3);
  std::vector<std::int16_t> shorts(3);
  ASSERT_TRUE(source.givesShorts());
  // Odd pieces, each read as soon as it is written: samples straddle the
  // writes. Read as floats and as 16-bit samples by turns.
  for (std::size_t at = 0, piece = 3; at < bytes.size(); at += piece, piece = piece % 4 + 1) {
    // The piece sizes run 3, 4, 1, 2, 3, 4, which adds up to exactly 17. The first piece holds one
    // and a half samples; it is read as floats, and the 16-bit read after it must complete the
    // half. So the byte held back has to be shared by both ways of reading. No piece completes
    // more than two samples, so blocks of three are large enough.
    std::string part = bytes.substr(at, piece);
    ASSERT_EQ(::write(pipeEnds[1], part.data(), part.size()), static_cast<ssize_t>(part.size()));
    if (piece % 2 == 0) {
      std::size_t count = source.readShorts(shorts);
      for (std::size_t i = 0; i < count; ++i) got.push_back(shorts[i] / 32768.0f);
    } else {
      std::size_t count = source.read(block);
      got.insert(got.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(count));
    }
  }
  ::close(pipeEnds[1]);
  // With the write end closed the source can reach its end. The lone last byte never completes a
  // sample, so the total must stay at eight.
  std::vector<float> rest = readAll(source, 3);
  got.insert(got.end(), rest.begin(), rest.end());
  ASSERT_EQ(got.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_FLOAT_EQ(got[i], values[i] / 32768.0f) << i;
  EXPECT_TRUE(source.atEnd());
}

// A live stream with nothing yet to read, then closed: no samples, whichever
// way they are asked for, and nothing read from where no byte came.
TEST(RawStreamSourceTest, StreamWithNothingYetGivesNoSamplesEitherWay) {
  for (bool asShorts : {false, true}) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    RawStreamSource source(pipeEnds[0], 48000, true);
    std::vector<std::int16_t> shorts(64);
    std::vector<float> floats(64);
    auto read = [&] { return asShorts ? source.readShorts(shorts) : source.read(floats); };
    EXPECT_EQ(read(), 0u);  // waits the source's short while for data
    EXPECT_FALSE(source.atEnd());
    ::close(pipeEnds[1]);
    // The count is zero both before and after the close; only atEnd tells "nothing yet" from
    // "nothing more".
    EXPECT_EQ(read(), 0u);
    EXPECT_TRUE(source.atEnd());
  }
}

TEST(UdpAudioSourceTest, DatagramsArriveAsSamplesInOrder) {
  // Port 0 lets the system pick a free port, so the test cannot collide with one in use; localPort
  // then tells the sender where to send.
  AudioInput opened = openAudioSource("udp:0", {});
  ASSERT_NE(opened.source, nullptr) << opened.error;
  auto* udp = dynamic_cast<UdpAudioSource*>(opened.source.get());
  ASSERT_NE(udp, nullptr);
  ASSERT_GT(udp->localPort(), 0);
  EXPECT_EQ(udp->sampleRateHz(), 48000);

  testing::UdpSender sender(udp->localPort());
  std::vector<std::int16_t> first(300);
  for (int i = 0; i < 300; ++i) first[i] = static_cast<std::int16_t>(i * 100 - 15000);
  const std::vector<std::int16_t> second = {-1, 2, -3};
  for (const auto& datagram : {first, second}) ASSERT_TRUE(sender.sendBytes(rawBytes(datagram)));

  std::vector<float> got;
  // The first datagram holds 300 samples and the block only 128, so it takes at least three reads.
  // What does not fit has to be kept for the next read, since a datagram's unread rest would
  // otherwise be gone.
  std::vector<float> block(128);
  // Loopback delivers at once; the bound only keeps a broken build from hanging.
  for (int reads = 0; got.size() < 303 && reads < 100; ++reads) {
    std::size_t count = udp->read(block);
    EXPECT_LE(count, block.size());
    got.insert(got.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(count));
  }
  ASSERT_EQ(got.size(), 303u);
  for (int i = 0; i < 300; ++i) ASSERT_FLOAT_EQ(got[i], first[i] / 32768.0f) << i;
  EXPECT_FLOAT_EQ(got[300], -1 / 32768.0f);
  EXPECT_FLOAT_EQ(got[302], -3 / 32768.0f);
  EXPECT_FALSE(udp->atEnd());
}

// A reader held up (the tracker stopped, a busy machine) lets the socket's
// buffer fill; what the kernel then drops must count as lost, not vanish.
TEST(UdpAudioSourceTest, DatagramsDroppedWhileTheReaderWasHeldUpAreCounted) {
  AudioInput opened = openAudioSource("udp:0", {});
  ASSERT_NE(opened.source, nullptr) << opened.error;
  auto* udp = dynamic_cast<UdpAudioSource*>(opened.source.get());
  ASSERT_NE(udp, nullptr);
  int small = 4096;
  // A small receive buffer makes the kernel drop datagrams after only a few, without a flood of
  // traffic.
  ASSERT_EQ(::setsockopt(udp->pollDescriptor(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);

  testing::UdpSender sender(udp->localPort());
  const std::string bytes = rawBytes(std::vector<std::int16_t>(500, 1000));
  // 200 datagrams of 500 samples are 200,000 bytes, far more than the shrunken buffer takes, and
  // nothing is read until all are sent.
  constexpr int sent = 200;
  for (int i = 0; i < sent; ++i) ASSERT_TRUE(sender.sendBytes(bytes));

  std::size_t samples = 0;
  std::vector<float> block(500);
  for (std::size_t got; (got = udp->read(block)) > 0;) samples += got;
  // The block holds exactly one datagram, so samples / 500 is the number received. If 4 got
  // through, for example, overruns must report the other 196.
  ASSERT_EQ(samples % 500, 0u);
  EXPECT_LT(samples / 500, static_cast<std::size_t>(sent)) << "the small buffer held them all";
  EXPECT_EQ(samples / 500 + udp->overruns(), static_cast<std::uint64_t>(sent))
      << "every datagram is either read or counted as dropped";
}

TEST(AlsaSourceTest, NullDeviceCapturesSilenceAtTheAskedRate) {
  AudioInput opened = openAudioSource("alsa:null", {22050, 9600});
  if (!opened.source) GTEST_SKIP() << "no ALSA null device here: " << opened.error;
  EXPECT_EQ(opened.source->sampleRateHz(), 22050);
  EXPECT_TRUE(opened.source->isLive());
  // Filled with 1.0 beforehand, so that the zeros found below must have been written by the read.
  std::vector<float> block(256, 1.0f);
  std::size_t count = 0;
  // A live source may return nothing while it waits for data, so the read is tried again, but not
  // without limit.
  for (int reads = 0; count == 0 && reads < 100; ++reads) count = opened.source->read(block);
  ASSERT_GT(count, 0u);
  for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(block[i], 0.0f);
}

// An overrun loses what the device held; the capture goes on and the loss is
// counted, whether the read or the wait finds it.
TEST(CaptureSourceTest, OverrunsAreCountedAndRecoveredAndCaptureGoesOn) {
  using testing::FakePcmCapture;
  for (bool waitFails : {false, true}) {
    SCOPED_TRACE(waitFails ? "found by the wait" : "found by the read");
    auto device = std::make_unique<FakePcmCapture>();
    // The device is moved into the source below, so the test keeps a reference to watch it; the
    // reference is good for as long as the source lives.
    FakePcmCapture& capture = *device;
    capture.waitFails = waitFails;
    // -EPIPE is how ALSA reports an overrun. The script puts one between the first samples and
    // 16384, and another before -16384, so samples on both sides of each loss must come through.
    capture.steps = {FakePcmCapture::Frames{100, -100}, FakePcmCapture::Error{-EPIPE},
                     FakePcmCapture::Frames{16384}, FakePcmCapture::Error{-EPIPE}, FakePcmCapture::Frames{-16384}};
    std::unique_ptr<AudioSource> source = makeCaptureSource(std::move(device), "alsa:hw:1", 48000, 1);
    std::vector<float> got;
    std::vector<float> block(64);
    // There are more reads than the five scripted steps, because a read that meets an overrun may
    // give no samples.
    for (int reads = 0; reads < 8; ++reads) {
      std::size_t count = source->read(block);
      got.insert(got.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(count));
    }
    EXPECT_EQ(got, (std::vector<float>{100 / 32768.0f, -100 / 32768.0f, 0.5f, -0.5f}));
    EXPECT_EQ(source->overruns(), 2u);
    EXPECT_EQ(capture.recovered, (std::vector<int>{-EPIPE, -EPIPE}));
    EXPECT_FALSE(source->atEnd()) << "an overrun never ends the input";
    EXPECT_EQ(source->error(), "");
  }
}

TEST(CaptureSourceTest, ADeviceThatCannotRecoverEndsTheInputAndSaysWhy) {
  using testing::FakePcmCapture;
  auto device = std::make_unique<FakePcmCapture>();
  FakePcmCapture& capture = *device;
  capture.steps = {FakePcmCapture::Error{-ENODEV}};
  // A negative result from the recovery means that the device is lost, unlike the overruns above,
  // after which capture goes on.
  capture.recoverResult = -ENODEV;
  std::unique_ptr<AudioSource> source = makeCaptureSource(std::move(device), "alsa:hw:1", 48000, 1);
  std::vector<float> block(64);
  EXPECT_EQ(source->read(block), 0u);
  EXPECT_TRUE(source->atEnd());
  EXPECT_EQ(source->overruns(), 0u) << "a vanished device is not an overrun";
  EXPECT_EQ(source->error(), "Audio input \"alsa:hw:1\": capture stopped: No such device");
  EXPECT_EQ(source->read(block), 0u);
  // The second read must return at once: waiting on a vanished device could fail again or block.
  EXPECT_EQ(capture.waits, 1) << "an ended capture is not waited on again";
}

TEST(SampleRateTest, SettingTextAndUsableRates) {
  EXPECT_EQ(parseSampleRate("48000"), 48000);
  EXPECT_EQ(parseSampleRate("12500"), 12500);
  // The whole text must be a positive number in plain digits: a sign, a unit, an exponent or a
  // leading space makes it invalid, and so does zero.
  for (const char* bad : {"", "0", "-48000", "48k", "4.8e4", " 48000"})
    EXPECT_EQ(parseSampleRate(bad), std::nullopt) << bad;
  // An empty answer means that the rate is usable. The lower limit is one sample per bit: 9600 Hz
  // will do for 9600 bit/s and 9599 Hz will not. There is an upper limit as well, below 2,000,000
  // Hz.
  EXPECT_EQ(checkSampleRate(9600, 9600), "");
  EXPECT_EQ(checkSampleRate(4800, 4800), "");
  EXPECT_NE(checkSampleRate(9599, 9600), "");
  EXPECT_NE(checkSampleRate(2'000'000, 9600), "");
}

// What the UART behind the line would see.
struct RecordingSink : ModemStatusSink {
  struct Change {
    std::uint8_t inputs;
    std::int64_t timeNs;
    std::int64_t clockNs;  // the sample clock when the change was reported
  };
  void modemInputsChanged(std::uint8_t inputs, std::int64_t timeNs) override {
    changes.push_back({inputs, timeNs, clock ? clock->nanoseconds() : 0});
    // The release pairs with the acquire load in a waiting test. Only the counter may be read
    // while another thread reports: the vector has no lock and push_back may move its storage, so
    // tests look at changes after the pumping has ended.
    reported.fetch_add(1, std::memory_order_release);
  }
  std::atomic<std::size_t> reported{0};  // to wait on while another thread reports
  Clock* clock = nullptr;
  std::vector<Change> changes;
};

class AudioLineTest : public ::testing::Test {
 protected:
  AudioLineTest() {
    options.sampleRateHz = 48000;
    audio = testing::nrzAudio(testing::framedBits(4, 3, 100), options);
    // The reference run uses the same audio, sample rate and bit rate as the lines under test.
    // Each entry holds a time in seconds from the start of the audio and the level of the pin.
    AudioSlicer slicer(options.sampleRateHz, options.bitRate,
                       [this](double t, bool pin) { direct.push_back({t, pin}); });
    slicer.process(std::span<const float>(audio));
    // The list is compared with lines that run to the end of their audio, so the slicer must be
    // finished here too, or changes it still holds would be missing.
    slicer.finish();
  }

  std::unique_ptr<AudioSource> source(bool live = false) {
    return std::make_unique<testing::ScriptedAudioSource>(audio, options.sampleRateHz, live);
  }

  // The same changes as the slicer gives, on the program clock from originNs.
  void expectDirectChanges(const RecordingSink& sink, std::uint8_t mask) {
    // The sizes must agree before the loop indexes both lists.
    ASSERT_EQ(sink.changes.size(), direct.size());
    for (std::size_t i = 0; i < direct.size(); ++i) {
      const auto& change = sink.changes[i];
      EXPECT_EQ(change.inputs, direct[i].second ? mask : 0) << i;
      // The origin is subtracted as an integer first. Near 1.7e18 neighbouring doubles lie 256 ns
      // apart, so comparing the full times as doubles could not show an error of 1 ns.
      EXPECT_NEAR(change.timeNs - originNs, direct[i].first * 1e9, 1.0) << i;
      EXPECT_LE(change.timeNs, change.clockNs) << "a change may not lie ahead of the clock";
    }
  }

  static constexpr std::int64_t originNs = 1'700'000'000'000'000'000;
  testing::AudioSignalOptions options;
  std::vector<float> audio;
  std::vector<std::pair<double, bool>> direct;
};

TEST_F(AudioLineTest, PumpingAFileReportsEveryCrossingOnTheSampleClockAndThenStops) {
  AudioLine line(source(), 9600, modemInput::dsr, originNs);
  RecordingSink sink;
  sink.clock = &line.sampleClock();
  line.watchModemInputs(&sink);
  line.pumpAll();
  // Guards against an empty success: two lists without changes would also be equal.
  ASSERT_GT(direct.size(), 500u);
  expectDirectChanges(sink, modemInput::dsr);
  EXPECT_TRUE(line.ended());
  EXPECT_FALSE(line.pumpBlock());
  // At the end the sample clock has moved on by the length of the whole audio, not just to the
  // time of the last change.
  EXPECT_EQ(line.sampleClock().nanoseconds(),
            originNs + std::llround(audio.size() / options.sampleRateHz * 1e9));
  EXPECT_EQ(line.modemInputs(), direct.back().second ? modemInput::dsr : 0);
}

TEST_F(AudioLineTest, PinMaskAndWatcherTakeEffectAtTheNextBlock) {
  AudioLine line(source(), 9600, modemInput::cts, originNs);
  RecordingSink sink;
  // Changes in this block have no watcher; they are not stored up for one that comes later.
  ASSERT_TRUE(line.pumpBlock());
  EXPECT_TRUE(sink.changes.empty()) << "nobody watching yet";
  line.watchModemInputs(&sink);
  // The line was built with the cts mask. From here on each report must be 0 or dcd, so a cts bit
  // in any of them would mean that the old mask was still in use.
  line.setPinMask(modemInput::dcd);
  while (sink.changes.size() < 20) ASSERT_TRUE(line.pumpBlock());
  for (const auto& change : sink.changes) EXPECT_TRUE(change.inputs == 0 || change.inputs == modemInput::dcd);
  line.watchModemInputs(nullptr);
  // The audio still runs to its end below, but with the watcher removed the number of reports must
  // stay where it is.
  std::size_t seen = sink.changes.size();
  line.pumpAll();
  EXPECT_EQ(sink.changes.size(), seen);
  // Data, speed and control lines go nowhere and change nothing.
  line.setSpeed(1200);
  line.setFraming(7, 'E', 1);
  line.setModemControl(true, false);
  line.write(0x41);
  EXPECT_TRUE(line.transmitterReady());
  EXPECT_EQ(line.modemInputs() & ~modemInput::dcd, 0);
}

// A block, and the burst the slicer holds back until the first sync, carry
// far more changes than this consumer can hold.
TEST_F(AudioLineTest, ChangesWaitForRoomInTheirConsumerAndAllArriveInOrder) {
  AudioLine line(source(), 9600, modemInput::cts, originNs);
  testing::SmallEdgeConsumer consumer(16);
  // Naming the consumer here makes the line wait for room in it before reporting more. Without the
  // wait, a burst larger than 16 changes would count as overruns.
  line.waitForRoomIn(&consumer);
  line.watchModemInputs(&consumer);
  line.pumpAll();
  EXPECT_EQ(consumer.overruns, 0);
  std::vector<testing::SmallEdgeConsumer::Change> received = consumer.received();
  ASSERT_EQ(received.size(), direct.size());
  // At most 16 changes fit between two drains, so 520 changes, for example, need about 32. One
  // fewer is accepted, as the last ones may still be waiting when the pumping ends.
  EXPECT_GE(consumer.drains, static_cast<int>(direct.size() / 16) - 1);
  for (std::size_t i = 0; i < direct.size(); ++i) {
    EXPECT_EQ(received[i].first, direct[i].second ? modemInput::cts : 0) << i;
    EXPECT_NEAR(received[i].second - originNs, direct[i].first * 1e9, 1.0) << i;
  }
}

TEST_F(AudioLineTest, ThreadPumpsALiveSourceToItsEnd) {
  AudioLine line(source(true), 9600, modemInput::cts, originNs);
  RecordingSink sink;
  sink.clock = &line.sampleClock();
  line.watchModemInputs(&sink);
  line.startPumping();
  while (!line.ended()) std::this_thread::yield();
  // The pumping thread is stopped before the changes are compared, since the sink's list must not
  // grow while it is read.
  line.stopPumping();
  expectDirectChanges(sink, modemInput::cts);
}

TEST_F(AudioLineTest, UnwatchingStopsThePumpingThreadAndWatchingResumesIt) {
  auto endless = std::make_unique<testing::ScriptedAudioSource>(audio, options.sampleRateHz, true);
  // Repeating audio never ends, so the thread can stop only because the watcher was taken away,
  // not because it ran out of samples.
  endless->repeat();
  AudioLine line(std::move(endless), 9600, modemInput::cts, originNs);
  auto sink = std::make_unique<RecordingSink>();
  line.watchModemInputs(sink.get());
  line.startPumping();
  // This call must not return while a report is under way: the sink is destroyed just below, and a
  // late report would reach a dead object.
  line.watchModemInputs(nullptr);
  EXPECT_FALSE(line.pumping());
  sink.reset();  // no report can be under way any more
  RecordingSink next;
  // A new watcher is enough to start the thread again; startPumping is not called a second time.
  line.watchModemInputs(&next);
  EXPECT_TRUE(line.pumping());
  // The thread runs on for ever: its reports reach the new sink.
  while (next.reported.load(std::memory_order_acquire) < 100) std::this_thread::yield();
  // next is declared after line and so is destroyed before it. Unwatching first keeps the thread
  // from reporting into it as the test ends.
  line.watchModemInputs(nullptr);
  EXPECT_FALSE(line.pumping());
  // Pumping that was stopped is not an input that ended: the source still has samples to give.
  EXPECT_FALSE(line.ended());
}

}  // namespace
}  // namespace zembrix
