/*
 * Checks how a configured name and rate become a receiver. chooseScanner finds the model row, the
 * rate and the name to show, and setUpScanner passes the row and rate to a factory and falls back
 * when that yields nothing. A recording factory stands in for the real one, so the order of the
 * attempts can be compared without any port. The last test uses the default factory.
 */
#include "scanner/scanner_models.h"

#include <gtest/gtest.h>

namespace zembrix {
namespace {

// Names match in either case, and a rate of 0 takes the model's own default: R7000 with 57600
// keeps 57600, AR8200 with 0 gets 19200. An XLT ending still finds its row, as bc895xlt finds
// BC895, but the shown name keeps the ending.
TEST(ScannerModelsTest, NamesSelectTheirModelAndDefaultRate) {
  struct Case {
    const char* trackScan;
    int baud;
    const char* model;  // the row chosen
    double rate;
    const char* shown;
  };
  const Case cases[] = {
      {"PCR1000", 0, "PCR1000", 38400, "PCR1000"}, {"optocom", 0, "OPTOCOM", 9600, "OPTOCOM"},
      {"Opto", 0, "OPTO", 9600, "OPTO"},          {"R10", 0, "R10", 9600, "R10"},
      {"r8500", 0, "R8500", 9600, "R8500"},       {"R7100", 0, "R7100", 9600, "R7100"},
      {"R7000", 57600, "R7000", 57600, "R7000"},  {"AR8000", 0, "AR8000", 9600, "AR8000"},
      {"AR8200", 0, "AR8200", 19200, "AR8200"},   {"FRG9600", 0, "FRG9600", 4800, "FRG9600"},
      {"AR5000", 0, "AR5000", 9600, "AR5000"},    {"AR2700", 0, "AR2700", 4800, "AR2700"},
      {"AR3000A", 0, "AR3000A", 9600, "AR3000A"}, {"AR3000", 0, "AR3000", 4800, "AR3000"},
      {"Kenwood", 0, "KENWOOD", 4800, "KENWOOD"}, {"KENWOOD9600", 0, "KENWOOD9600", 9600, "KENWOOD9600"},
      {"bc895xlt", 0, "BC895", 9600, "BC895XLT"}, {"BC245", 0, "BC245", 9600, "BC245"},
      {"BC780", 0, "BC780", 9600, "BC780"},      {"BC250XLT", 1200, "BC250", 1200, "BC250XLT"},
      {"rigctl", 0, "RIGCTL", 0, "RIGCTL"},      {"none", 0, "NONE", 0, "None"},
  };
  for (const Case& c : cases) {
    ScannerChoice choice = chooseScanner(c.trackScan, c.baud);
    ASSERT_NE(choice.model, nullptr) << c.trackScan;
    EXPECT_EQ(choice.model->name, c.model) << c.trackScan;
    // The rate means nothing without a receiver, so it is left unchecked for NONE.
    if (choice.model->name != "NONE") {
      EXPECT_EQ(choice.bitsPerSecond, c.rate) << c.trackScan;
    }
    EXPECT_EQ(choice.scanTypeEnv, c.shown) << c.trackScan;
  }
  // A name that only begins like a model is no match, nor is one cut short: AR80000 is not AR8000,
  // BC89 is not BC895.
  for (const char* unknown : {"XYZ", "", "AR80000", "BC89"})
    EXPECT_EQ(chooseScanner(unknown, 0).model, nullptr) << unknown;
  EXPECT_EQ(chooseScanner(nullptr, 0).model, nullptr);
}

// 0 is the answer for a refused rate, including a number with text after it such as 9600x.
TEST(ScannerModelsTest, OnlyTheNineRatesAreAccepted) {
  for (const char* rate : {"300", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"})
    EXPECT_EQ(acceptedBaudRate(rate), std::atoi(rate)) << rate;
  for (const char* rate : {"19201", "0", "9600x", "fast", "-9600", ""}) EXPECT_EQ(acceptedBaudRate(rate), 0) << rate;
}

// Static because setUpScanner is given a plain function, which cannot carry state of its own. Each
// case has to reset both members.
struct FactoryLog {
  static inline std::vector<std::pair<std::string_view, double>> calls;
  static inline bool ar8000Works = true;
};

// Succeeds only for the AR8000 row, and only while the flag is set. NOSCANNER serves as the result
// because it needs no port.
std::unique_ptr<Scanner> pickyFactory(const ReceiverModel& model, const ReceiverConnection&, double rate) {
  FactoryLog::calls.push_back({model.name, rate});
  if (model.name == "AR8000" && FactoryLog::ar8000Works) return std::make_unique<NOSCANNER>();
  return nullptr;
}

// An unknown or unset name goes straight to the AR8000 and keeps the configured rate, as 2400
// shows. When PCR1000 fails at 38400, the AR8000 is tried at its own 9600. The lower-case ar8000
// marks the fallback, while one that was asked for is shown as AR8000. If the fallback fails too,
// the name is <fail>, but there is still a scanner object.
TEST(ScannerModelsTest, FallsBackToAnAr8000ThenToNoReceiver) {
  struct Case {
    const char* trackScan;
    int baud;
    bool ar8000Works;
    std::vector<std::pair<std::string_view, double>> calls;
    const char* shown;
  };
  const Case cases[] = {
      {"XYZ", 0, true, {{"AR8000", 9600}}, "ar8000"},
      {nullptr, 2400, true, {{"AR8000", 2400}}, "ar8000"},
      {"PCR1000", 0, true, {{"PCR1000", 38400}, {"AR8000", 9600}}, "ar8000"},
      {"AR8000", 4800, true, {{"AR8000", 4800}}, "AR8000"},
      {"R7000", 0, false, {{"R7000", 9600}, {"AR8000", 9600}}, "<fail>"},
  };
  for (const Case& c : cases) {
    FactoryLog::calls.clear();
    FactoryLog::ar8000Works = c.ar8000Works;
    ScannerSetup setup = setUpScanner(c.trackScan, c.baud, ReceiverConnection{}, &pickyFactory);
    EXPECT_EQ(FactoryLog::calls, c.calls) << (c.trackScan ? c.trackScan : "(unset)");
    EXPECT_EQ(setup.scanTypeEnv, c.shown);
    EXPECT_NE(setup.scanner, nullptr);
  }
}

TEST(ScannerModelsTest, NoneBuildsTheReceiverThatSendsNothing) {
  ScannerSetup setup = setUpScanner("NONE", 0, ReceiverConnection{});
  EXPECT_EQ(setup.scanTypeEnv, "None");
  EXPECT_NE(dynamic_cast<NOSCANNER*>(setup.scanner.get()), nullptr);
}

}  // namespace
}  // namespace zembrix
