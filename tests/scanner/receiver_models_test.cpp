#include "scanner/receiver_models.h"

#include <gtest/gtest.h>

#include "doubles/scanner_wire_log.h"
#include "scanner/scanner_models.h"

namespace zembrix {
namespace {

using namespace std::string_literals;

class ReceiverModelsTest : public ::testing::Test {
 protected:
  std::unique_ptr<Scanner> make(std::string_view name, double bitsPerSecond) {
    return createScanner(*receiverModel(name), ReceiverConnection{&line.port}, bitsPerSecond);
  }
  testing::FakeMachine pc;
  testing::ReadyReceiverPort line{pc};
};

TEST_F(ReceiverModelsTest, EachModelSetsItsRateThenSendsItsStartUpAndAtExitItsRelease) {
  struct Case {
    const char* name;
    std::string startUp;
    std::string release;
  };
  const Case cases[] = {
      {"R10", "\xFE\xFE\x52\xE0\x06\x05\x02\xFD"s, ""},
      {"R8500", "\xFE\xFE\x4A\xE0\x06\x05\x02\xFD"s, ""},
      {"R7100", "\xFE\xFE\x34\xE0\x06\x05\x02\xFD"s, ""},
      {"R7000", "\xFE\xFE\x08\xE0\x06\x05\x02\xFD"s, ""},
      {"OPTO", "\xFE\xFE\x80\xE0\x7F\x02\xFD\xFE\xFE\x80\xE0\x01\x05\xFD"s,
       "\xFE\xFE\x80\xE0\x7F\x01\xFD"s},
      {"OPTOCOM", "\xFE\xFE\x80\xE0\x7F\x18\x00\xFD\xFE\xFE\x80\xE0\x01\x05\xFD"s,
       "\xFE\xFE\x80\xE0\x7F\x18\x01\xFD"s},
      {"FRG9600", "", ""},
      {"AR8000", "DD\rMD1\rAT0\rST012500\r", "EX\r"},
      {"AR8200", "AU1\rAT0\rST012500\r", "EX\r"},
      {"AR5000", "AU1\rAT0\r", "EX\r"},
      {"AR2700", "AU0\rMD1\rAT0\r", "EX\r"},
      {"AR3000", "12.5S", ""},
      {"AR3000A", "12.5S", ""},
      {"KENWOOD", "MD4;", ""},
      {"KENWOOD9600", "MD4;", ""},
      {"BC895", "KEY01\r", ""},
      {"BC245", "KEY01\r", ""},
      {"BC780", "KEY01\r", ""},
      {"BC250", "KEY01\r", ""},
  };
  for (const Case& c : cases) {
    line.forget();
    std::unique_ptr<Scanner> scanner = make(c.name, 4800);
    ASSERT_NE(scanner, nullptr) << c.name;
    std::vector<std::string> expected = {"@4800"};
    if (!c.startUp.empty()) expected.push_back(c.startUp);
    EXPECT_EQ(line.log(), expected) << c.name;
    EXPECT_EQ(scanner->port, &line.port) << c.name;

    line.forget();
    scanner->release();
    scanner.reset();
    EXPECT_EQ(line.bytes(), c.release) << c.name << ": release, and nothing from the destructor";
  }
}

TEST_F(ReceiverModelsTest, Pcr1000AgreesItsRateAtNinetySixHundredFirst) {
  const std::string settingsAndLevels = "G300\nJ4501\nJ4600\nJ4700\nJ5100\nJ4082\nJ4150\n";
  struct Case {
    double requested;
    std::string rateCommand;
    double agreed;
  };
  const Case cases[] = {
      {300, "G100\n", 300},     {1200, "G101\n", 1200},   {2400, "G105\n", 38400},
      {4800, "G102\n", 4800},   {9600, "G103\n", 9600},   {19200, "G104\n", 19200},
      {38400, "G105\n", 38400}, {57600, "G105\n", 38400}, {115200, "G105\n", 38400},
  };
  for (const Case& c : cases) {
    line.forget();
    PCR1000 receiver(*receiverModel("PCR1000"), &line.port, c.requested);
    std::vector<std::string> expected = {"@" + std::to_string(static_cast<int>(c.requested)), "@9600",
                                         "H101\n" + c.rateCommand, "@" + std::to_string(static_cast<int>(c.agreed)),
                                         settingsAndLevels};
    EXPECT_EQ(line.log(), expected) << c.requested;
    EXPECT_EQ(receiver.agreedBitsPerSecond(), c.agreed);
    line.forget();
    receiver.release();
    EXPECT_EQ(line.bytes(), "H100\n");
  }
}

TEST_F(ReceiverModelsTest, Pcr1000SendsVolumeAndSquelchAsTwoHexDigits) {
  PCR1000 receiver(*receiverModel("PCR1000"), &line.port, 38400);
  struct Case {
    bool volume;
    int value;
    const char* sent;
  };
  const Case cases[] = {{true, 255, "J40ff\n"}, {true, 0, "J4000\n"}, {true, 0x1A3, "J40a3\n"},
                        {false, 80, "J4150\n"}, {false, 255, "J41ff\n"}, {false, 7, "J4107\n"}};
  for (const Case& c : cases) {
    line.forget();
    if (c.volume)
      receiver.setVolume(c.value);
    else
      receiver.setSquelch(c.value);
    EXPECT_EQ(line.bytes(), c.sent);
  }
  EXPECT_EQ(receiver.volume, Scanner::initialVolume) << "the radio menu stores the value, not the receiver";
}

TEST_F(ReceiverModelsTest, OtherModelsKeepVolumeAndSquelchToThemselves) {
  for (const char* name : {"R7000", "OPTO", "AR8000", "KENWOOD", "BC895", "NONE"}) {
    std::unique_ptr<Scanner> scanner = make(name, 9600);
    line.forget();
    scanner->setVolume(200);
    scanner->setSquelch(12);
    EXPECT_EQ(scanner->volume, 200);
    EXPECT_EQ(scanner->squelch, 12);
    EXPECT_TRUE(line.bus.writes().empty()) << name;
  }
}

// A receiver whose adapter was unplugged is taken to have been switched off
// with it: once its device is back it is started as at start-up, with the
// operator's volume and squelch, and then sent where it should be.
TEST_F(ReceiverModelsTest, RestartingSendsTheStartUpAsItIsNowThenWhereTheReceiverShouldBe) {
  struct Case {
    const char* name;
    bool tuned;  // else parked at 854.0000
    std::vector<std::string> startUp;
  };
  const Case cases[] = {
      {"AR8000", true, {"DD\rMD1\rAT0\rST012500\r"}},
      {"AR8000", false, {"DD\rMD1\rAT0\rST012500\r"}},
      {"R7000", true, {"\xFE\xFE\x08\xE0\x06\x05\x02\xFD"s}},
      {"PCR1000", true, {"@9600", "H101\nG105\n", "@38400", "G300\nJ4501\nJ4600\nJ4700\nJ5100\nJ40c8\nJ410c\n"}},
      {"PCR1000", false, {"@9600", "H101\nG105\n", "@38400", "G300\nJ4501\nJ4600\nJ4700\nJ5100\nJ40c8\nJ410c\n"}},
      {"FRG9600", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << (c.tuned ? " tuned" : " parked"));
    std::unique_ptr<Scanner> scanner = make(c.name, receiverModel(c.name)->defaultBitsPerSecond);
    ASSERT_TRUE(scanner->setParkLabel("cdv854.0000"));
    TuneCommand channel = scanner->buildTuneCommand("851.0125");
    scanner->tune(&channel);
    if (!c.tuned) scanner->tune(nullptr);
    // As the radio menu sets them.
    scanner->volume = 200;
    scanner->setVolume(200);
    scanner->squelch = 12;
    scanner->setSquelch(12);

    line.forget();
    scanner->restart();
    std::vector<std::string> expected = c.startUp;
    const std::string where(c.tuned ? channel.bytes() : scanner->parkCommand.bytes());
    ASSERT_FALSE(where.empty());
    if (expected.empty() || expected.back().starts_with("@"))
      expected.push_back(where);
    else
      expected.back() += where;
    EXPECT_EQ(line.log(), expected);
    EXPECT_EQ(scanner->tunedCommand, c.tuned ? &channel : nullptr);
  }
}

TEST_F(ReceiverModelsTest, NoReceiverNeitherAttachesNorSends) {
  std::unique_ptr<Scanner> scanner = make("NONE", 9600);
  EXPECT_EQ(scanner->port, nullptr);
  scanner->release();
  EXPECT_TRUE(line.bus.writes().empty());
}

}  // namespace
}  // namespace zembrix
