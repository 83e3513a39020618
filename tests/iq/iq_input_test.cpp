#include "iq/iq_input.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "decode/edacs_testdata.h"
#include "doubles/free_loopback_port.h"
#include "doubles/rtl_tcp_stand_in.h"
#include "pipeline/audio_decoding.h"
#include "platform/common/clock.h"
#include "platform/net/rtl_tcp_source.h"

namespace zembrix {
namespace {

namespace fs = std::filesystem;

class IqInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("zembrix-iq-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string write(const std::string& name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
  }

  fs::path dir;
  SteadyClock clock;
};

// Audio of a live source up to a count of samples, then its end; a source
// that stops delivering ends it too, after about ten seconds of empty reads.
class FirstSamplesOf : public AudioSource {
 public:
  FirstSamplesOf(std::unique_ptr<AudioSource> source, std::size_t samples) : source_(std::move(source)), left_(samples) {}
  std::size_t read(std::span<float> samples) override {
    std::size_t count = source_->read(samples.first(std::min(samples.size(), left_)));
    left_ -= count;
    emptyReads_ = count == 0 ? emptyReads_ + 1 : 0;
    return count;
  }
  bool atEnd() const override { return left_ == 0 || emptyReads_ > 200; }
  double sampleRateHz() const override { return source_->sampleRateHz(); }
  bool isLive() const override { return false; }

 private:
  std::unique_ptr<AudioSource> source_;
  std::size_t left_;
  int emptyReads_ = 0;
};

TEST_F(IqInputTest, TurnsEachFormatIntoSamplesOfFullScaleOne) {
  struct Case {
    IqFormat format;
    std::vector<std::uint8_t> bytes;
    std::vector<IqSample> samples;
  };
  const float half = 0.5f / 127.5f;
  const Case cases[] = {
      {IqFormat::cu8, {0, 255, 127, 128, 7}, {{-1, 1}, {-half, half}}},
      {IqFormat::cs16, {0x00, 0x80, 0xFF, 0x7F, 0x00, 0x40, 0x00, 0x00}, {{-1, 32767.0f / 32768}, {0.5f, 0}}},
      {IqFormat::cf32, {0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0, 0}, {{1, -2}}},
  };
  for (const Case& c : cases) {
    std::vector<IqSample> out(c.samples.size() + 1);
    ASSERT_EQ(convertIq(c.format, c.bytes, out.data()), c.samples.size()) << iqFormatName(c.format);
    for (std::size_t i = 0; i < c.samples.size(); ++i) {
      EXPECT_FLOAT_EQ(out[i].real(), c.samples[i].real()) << iqFormatName(c.format) << " sample " << i;
      EXPECT_FLOAT_EQ(out[i].imag(), c.samples[i].imag()) << iqFormatName(c.format) << " sample " << i;
    }
  }
  EXPECT_EQ(parseIqFormat("CS16"), IqFormat::cs16);
  EXPECT_EQ(parseIqFormat("cs8"), std::nullopt);
}

// A SigMF recording needs no settings; the control channel is then its centre.
TEST_F(IqInputTest, ASigmfRecordingDecodesFromItsMetaFileAlone) {
  const auto recording = testing::edacsTestdata("dsd-neo/tests/fixtures/iq/edacs.iq");
  ZEMBRIX_SKIP_WITHOUT(recording);
  fs::copy_file(recording, dir / "site.sigmf-data");
  write("site.sigmf-meta", R"({"global": {"core:datatype": "cu8", "core:sample_rate": 48000, "core:version": "1.0.0"},
      "captures": [{"core:sample_start": 0, "core:frequency": 851375000}], "annotations": []})");
  IqInputOpened opened = openIqInput(IqInputOptions{(dir / "site.sigmf-data").string()}, clock);
  ASSERT_NE(opened.source, nullptr) << opened.error;
  EXPECT_DOUBLE_EQ(opened.source->span().centreHz, 851'375'000);
  AudioDecodeSession session(std::move(opened.source), AudioDecodeOptions{}, [](const TimedMessage&) {});
  session.run();
  EXPECT_EQ(session.frames(), 66u);
  EXPECT_EQ(session.goodMessages(), 132u);
}

TEST_F(IqInputTest, BadInputIsRefusedWithTheThingAndTheReason) {
  const std::string iq = write("span.cu8", std::string(4096, '\x80'));
  const std::string noDatatype = write("a.sigmf-meta", R"({"global": {"core:sample_rate": 48000}})");
  write("b.sigmf-meta", R"({"global": {"core:datatype": "ri8", "core:sample_rate": 48000}})");
  write("c.sigmf-meta", R"({"global": {"core:datatype": "cu8", )");
  struct Case {
    IqInputOptions options;
    std::string error;
  };
  auto options = [](std::string input, std::optional<IqFormat> format, double rate, double centre, double control) {
    IqInputOptions o;
    o.input = std::move(input);
    o.format = format;
    o.sampleRateHz = rate;
    o.centreHz = centre;
    o.controlHz = control;
    return o;
  };
  const Case cases[] = {
      {options(iq, std::nullopt, 2.4e6, 851e6, 0), "IQ input \"" + iq + "\": no sample format given (cu8, cs16 or cf32)"},
      {options(iq, IqFormat::cu8, 0, 851e6, 0), "IQ input \"" + iq + "\": no sample rate given"},
      {options(iq, IqFormat::cu8, 2.4e6, 851e6, 853e6),
       "IQ input \"" + iq + "\": control channel 853.0000 MHz lies outside the IQ span of 849.8000 MHz to "
                            "852.2000 MHz (it needs 12 kHz of room either side)"},
      {options(iq, IqFormat::cu8, 10000, 851e6, 0),
       "IQ input \"" + iq + "\": IQ sample rate 10000 S/s is too low: a control channel needs at least 25000 S/s"},
      {options(iq, IqFormat::cu8, 2.4e6, 0, 851e6),
       "IQ input \"" + iq + "\": a control channel's frequency needs the span's centre frequency too"},
      {options((dir / "missing.cu8").string(), IqFormat::cu8, 2.4e6, 851e6, 0),
       "IQ input \"" + (dir / "missing.cu8").string() + "\": No such file or directory"},
      {options((dir / "a.sigmf-data").string(), std::nullopt, 0, 0, 0), noDatatype + ": no core:datatype"},
      {options((dir / "b.sigmf-data").string(), std::nullopt, 0, 0, 0),
       (dir / "b.sigmf-meta").string() + ": core:datatype \"ri8\" is not read here (cu8, ci16_le or cf32_le are)"},
      {options((dir / "c.sigmf-data").string(), std::nullopt, 0, 0, 0),
       (dir / "c.sigmf-meta").string() + ": not JSON (stopped at byte 36)"},
      {options("rtl_tcp:localhost", std::nullopt, 2.4e6, 851e6, 0),
       "IQ input \"rtl_tcp:localhost\": not host:port after rtl_tcp:"},
      {options("rtl_tcp:127.0.0.1:1234", IqFormat::cs16, 2.4e6, 851e6, 0),
       "IQ input \"rtl_tcp:127.0.0.1:1234\": an rtl_tcp server sends cu8, not cs16"},
  };
  for (const Case& c : cases) {
    IqInputOpened opened = openIqInput(c.options, clock);
    EXPECT_EQ(opened.source, nullptr) << c.options.input;
    EXPECT_EQ(opened.error, c.error);
  }
}

TEST_F(IqInputTest, AnRtlTcpServerThatRefusesOrIsNoneIsNamedWithTheReason) {
  IqInputOptions options;
  options.sampleRateHz = 2.4e6;
  options.centreHz = 851e6;
  options.answerTimeoutMs = 3000;
  options.input = "rtl_tcp:127.0.0.1:" + std::to_string(testing::freeLoopbackPort());
  IqInputOpened refused = openIqInput(options, clock);
  EXPECT_EQ(refused.source, nullptr);
  EXPECT_EQ(refused.error, "IQ input \"" + options.input + "\": " + options.input.substr(0) + ": Connection refused");

  testing::RtlTcpStandIn notRtl(write("silence.cu8", std::string(2000, '\x80')), (dir / "log").string(),
                                {"--magic", "HTTP"});
  ASSERT_GT(notRtl.port(), 0);
  options.input = "rtl_tcp:" + notRtl.address();
  IqInputOpened other = openIqInput(options, clock);
  EXPECT_EQ(other.source, nullptr);
  EXPECT_EQ(other.error, "IQ input \"" + options.input + "\": " + options.input + ": not an rtl_tcp server (no \"RTL0\" header)");
}

// The server's stream is the recording, cut off after a second of it; the
// connection is made again by itself, tuned again, and the decoding goes on.
TEST_F(IqInputTest, AnRtlTcpServerIsTunedAndReconnectedWhenItDrops) {
  const auto recording = testing::edacsTestdata("dsd-neo/tests/fixtures/iq/edacs.iq");
  ZEMBRIX_SKIP_WITHOUT(recording);
  testing::RtlTcpStandIn server(recording.string(), (dir / "commands").string(), {"--drop-after", "96000"});
  ASSERT_GT(server.port(), 0);
  IqInputOptions options;
  options.input = "rtl_tcp:" + server.address();
  options.sampleRateHz = 48000;
  options.centreHz = 851'375'000;
  options.gainDb = 27.9;
  IqInputOpened opened = openIqInput(options, clock);
  ASSERT_NE(opened.source, nullptr) << opened.error;
  EXPECT_TRUE(opened.source->isLive());
  // Six seconds of the stream: six connections' worth.
  AudioDecodeSession session(std::make_unique<FirstSamplesOf>(std::move(opened.source), 6 * 48000),
                             AudioDecodeOptions{}, [](const TimedMessage&) {});
  session.run();
  EXPECT_GE(session.goodMessages(), 300u) << "bad " << session.badMessages();
  const std::string log = server.log();
  for (int connection : {1, 2, 3}) {
    const std::string n = std::to_string(connection);
    EXPECT_NE(log.find(n + " connected\n" ), std::string::npos) << log;
    EXPECT_NE(log.find(n + " set_sample_rate 48000\n"), std::string::npos) << log;
    EXPECT_NE(log.find(n + " set_frequency 851375000\n"), std::string::npos) << log;
    EXPECT_NE(log.find(n + " set_gain_mode 1\n"), std::string::npos) << log;
    EXPECT_NE(log.find(n + " set_gain 279\n"), std::string::npos) << log;
  }
}

TEST(RtlTcpCommandsTest, AreACommandByteAndABigEndianValue) {
  RtlTcpTuning tuning{851'375'000, 2'400'000, std::nullopt};
  EXPECT_EQ(rtlTcpCommands(tuning), std::string("\x02\x00\x24\x9F\x00\x01\x32\xBE\xF3\x98\x03\x00\x00\x00\x00", 15));
  tuning.gainTenthsDb = 496;
  EXPECT_EQ(rtlTcpCommands(tuning).substr(10), std::string("\x03\x00\x00\x00\x01\x04\x00\x00\x01\xF0", 10));
}

}  // namespace
}  // namespace zembrix
