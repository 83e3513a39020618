#include "scanner/tune_commands.h"

#include <gtest/gtest.h>

#include "doubles/scanner_loopback_listener.h"
#include "doubles/scanner_wire_log.h"
#include "doubles/scripted_clock.h"
#include "platform/common/notices.h"
#include "scanner/rigctl_scanner.h"
#include "scanner/scanner_models.h"
#include "system/frequency_assignment.h"

namespace zembrix {
namespace {

using namespace std::string_literals;

class TuneCommandsTest : public ::testing::Test {
 protected:
  void TearDown() override { takeNotices(); }

  std::unique_ptr<Scanner> make(std::string_view name) {
    const ReceiverModel& model = *receiverModel(name);
    if (model.networked)
      return std::make_unique<Rigctl>(model, NetworkAddress{"127.0.0.1", testing::unusedLoopbackPort()}, clock);
    return createScanner(model, ReceiverConnection{&line.port}, 9600);
  }
  // A channel as the system file gives it ("   %-8.8s"), built by the model.
  std::string channelCommand(Scanner& scanner, const char* frequencyText, bool* counted = nullptr) {
    frequencyAssignment channel;
    channel.init(0, 1, noSecondNumber, frequencyText, 'S');
    channel.tuneCommand = scanner.buildTuneCommand(channel.frequencyText());
    if (counted) *counted = channel.tuneCommand.form() == TuneCommand::Form::counted;
    return std::string(channel.tuneCommand.bytes());
  }
  std::string parkCommand(Scanner& scanner, const char* parkLabel) {
    EXPECT_TRUE(scanner.setParkLabel(parkLabel));
    return std::string(scanner.parkCommand.bytes());
  }

  testing::FakeMachine pc;
  testing::ReadyReceiverPort line{pc};
  testing::ScriptedClock clock;
};

TEST_F(TuneCommandsTest, EveryModelBuildsItsCommandForAChannelAndThePark) {
  struct Case {
    const char* name;
    bool counted;
    std::string channel;  // 851.0125 MHz
    std::string park;     // 854.0000 MHz
  };
  const Case cases[] = {
      {"R10", true, "\xFE\xFE\x52\xE0\x05\x00\x25\x01\x51\x08\xFD"s,
       "\xFE\xFE\x52\xE0\x05\x00\x00\x00\x54\x08\xFD"s},
      {"R8500", true, "\xFE\xFE\x4A\xE0\x05\x00\x25\x01\x51\x08\xFD"s,
       "\xFE\xFE\x4A\xE0\x05\x00\x00\x00\x54\x08\xFD"s},
      {"R7100", true, "\xFE\xFE\x34\xE0\x05\x00\x25\x01\x51\x08\xFD"s,
       "\xFE\xFE\x34\xE0\x05\x00\x00\x00\x54\x08\xFD"s},
      {"R7000", true, "\xFE\xFE\x08\xE0\x05\x00\x25\x01\x51\x08\xFD"s,
       "\xFE\xFE\x08\xE0\x05\x00\x00\x00\x54\x08\xFD"s},
      {"OPTO", true, "\xFE\xFE\x80\xE0\x00\x00\x25\x01\x51\x08\xFD"s,
       "\xFE\xFE\x80\xE0\x00\x00\x00\x00\x54\x08\xFD"s},
      {"OPTOCOM", true, "\xFE\xFE\x80\xE0\x00\x00\x25\x01\x51\x08\xFD"s,
       "\xFE\xFE\x80\xE0\x00\x00\x00\x00\x54\x08\xFD"s},
      {"FRG9600", true, "\x0A\x85\x10\x12\x50"s, "\x0A\x85\x40\x00\x00"s},
      {"PCR1000", false, "K00851012500050200\n", "K00854000000050200\n"},
      {"AR8000", false, "RF0851012500\r", "RF0854000000\r"},
      {"AR8200", false, "RF0851012500\r", "RF0854000000\r"},
      {"AR5000", false, "RF0851012500\r", "RF0854000000\r"},
      {"AR2700", false, "RF0851012500\r", "RF0854000000\r"},
      {"AR3000", false, "851.0125N", "854.0000N"},
      {"AR3000A", false, "851.0125N\r", "854.0000N\r"},
      {"KENWOOD", false, "FA00851012500;", "FA00854000000;"},
      {"KENWOOD9600", false, "FA00851012500;", "FA00854000000;"},
      {"BC895", false, "RF08510125\r", "RF08540000\r"},
      {"BC245", false, "RF08510125\r", "RF08540000\r"},
      {"BC780", false, "RF08510125\r", "RF08540000\r"},
      {"BC250", false, "RF08510125\r", "RF08540000\r"},
      {"RIGCTL", false, "F 851012500\n", "F 854000000\n"},
      {"NONE", false, "", ""},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Scanner> scanner = make(c.name);
    ASSERT_NE(scanner, nullptr) << c.name;
    line.forget();
    bool counted = false;
    EXPECT_EQ(channelCommand(*scanner, "851.0125", &counted), c.channel) << c.name;
    EXPECT_EQ(counted, c.counted) << c.name;
    EXPECT_EQ(parkCommand(*scanner, "cdv854.0000"), c.park) << c.name;
    EXPECT_TRUE(line.bus.writes().empty()) << c.name << ": building sends nothing";
  }
}

TEST_F(TuneCommandsTest, FrequenciesBelowHundredAndFromThousandMegahertzKeepTheirDigitsInPlace) {
  struct Case {
    const char* name;
    std::string below;  // 51.0125 MHz
    std::string above;  // 1296.0125 MHz; "" when the command cannot carry it
  };
  const Case cases[] = {
      {"R7000", "\xFE\xFE\x08\xE0\x05\x00\x25\x01\x51\x00\xFD"s,
       "\xFE\xFE\x08\xE0\x05\x00\x25\x01\x96\x12\xFD"s},
      {"OPTO", "\xFE\xFE\x80\xE0\x00\x00\x25\x01\x51\x00\xFD"s,
       "\xFE\xFE\x80\xE0\x00\x00\x25\x01\x96\x12\xFD"s},
      {"FRG9600", "\x0A\x05\x10\x12\x50"s, ""},
      {"PCR1000", "K00051012500050200\n", "K01296012500050200\n"},
      {"AR8000", "RF0051012500\r", "RF1296012500\r"},
      {"AR3000", "51.0125N", "1296.0125N"},
      {"AR3000A", "51.0125N\r", "1296.0125N\r"},
      {"KENWOOD", "FA00051012500;", "FA01296012500;"},
      {"BC895", "RF00510125\r", "RF12960125\r"},
      {"RIGCTL", "F 51012500\n", "F 1296012500\n"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Scanner> scanner = make(c.name);
    // The system file's text is padded after it, the park's number before it.
    EXPECT_EQ(channelCommand(*scanner, "51.0125"), c.below) << c.name;
    EXPECT_EQ(parkCommand(*scanner, "cdv 51.0125"), c.below) << c.name;
    EXPECT_EQ(parkCommand(*scanner, "cdv1296.0125"), c.above) << c.name;
  }
}

TEST_F(TuneCommandsTest, ATextWithoutAFrequencyGivesNoCommand) {
  for (const char* name : {"R10", "OPTO", "FRG9600", "PCR1000", "AR8000", "AR3000", "KENWOOD", "BC895", "RIGCTL"}) {
    std::unique_ptr<Scanner> scanner = make(name);
    ASSERT_FALSE(scanner->buildTuneCommand("851.0125").empty());
    for (const char* text : {"851", "", "85x.0125", ".", "851.01.5", "851 .0125"})
      EXPECT_TRUE(scanner->buildTuneCommand(text).empty()) << name << " '" << text << "'";
  }
}

TEST(TuneCommandTest, KeepsWhatGoesOnTheLineWithinItsCapacity) {
  using Form = TuneCommand::Form;
  struct Case {
    Form form;
    std::string given;
    std::string kept;  // "": no command
  };
  const Case cases[] = {
      {Form::counted, "\xFE\x00\x25\x00"s, "\xFE\x00\x25\x00"s},
      {Form::text, "RF0851012500\r", "RF0851012500\r"},
      {Form::text, "AB\0CD"s, "AB"},
      {Form::text, "\0AB"s, ""},
      {Form::counted, std::string(TuneCommand::capacity, '\x0A'), std::string(TuneCommand::capacity, '\x0A')},
      {Form::counted, std::string(TuneCommand::capacity + 1, '\x0A'), ""},
      {Form::text, "", ""},
  };
  for (const Case& c : cases) {
    TuneCommand command(c.form, c.given);
    EXPECT_EQ(command.bytes(), c.kept) << c.given.size();
    EXPECT_EQ(command.empty(), c.kept.empty()) << c.given.size();
    EXPECT_EQ(command.form(), c.form);
  }
}

TEST(TunableFrequencyTest, ReadsTheTextExactly) {
  struct Case {
    const char* text;
    std::int64_t hertz;  // -1: no frequency
    const char* digits;
  };
  const Case cases[] = {
      {"851.0125 ", 851012500, "851.0125"},  {"854.0000", 854000000, "854.0000"},
      {" 51.0125", 51012500, "51.0125"},     {"51.0125 ", 51012500, "51.0125"},
      {"1296.0125", 1296012500, "1296.0125"}, {"0.1234567", 123456, "0.1234567"},
      {"851.", 851000000, "851."},           {".5", 500000, ".5"},
      {"", -1, ""},                          {"851x0125", -1, ""},
      {"851 .0125", -1, ""},                 {"851", -1, ""},
      {"0x005   ", -1, ""},
  };
  for (const Case& c : cases) {
    std::optional<ChannelFrequency> frequency = tunableFrequency(c.text);
    ASSERT_EQ(frequency.has_value(), c.hertz >= 0) << c.text;
    if (!frequency) continue;
    EXPECT_EQ(frequency->hertz, c.hertz) << c.text;
    EXPECT_EQ(frequency->text, c.digits) << c.text;
  }
}

}  // namespace
}  // namespace zembrix
