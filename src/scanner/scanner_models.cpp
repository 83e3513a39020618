/*
 * Turns the TRACKSCAN text and an accepted rate into a receiver object and the name to show for
 * it. setUpScanner asks chooseScanner for a row, has the factory make it, and steps down to the
 * fallback model and then to NOSCANNER, so the setup it returns holds a scanner in each case.
 */
#include "scanner/scanner_models.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace zembrix {
namespace {

constexpr int baudRates[] = {300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
constexpr double fallbackBitsPerSecond = 9600.0;
// The model without a receiver is shown as "None", like a port that is none.
constexpr std::string_view noReceiverName = "NONE";

std::string upperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

bool matches(const ReceiverModel& model, const std::string& name) {
  if (model.prefixLength == 0) return name == model.name;
  std::size_t length = static_cast<std::size_t>(model.prefixLength);
  // A name shorter than the prefix fails: with length 6, "AR80" does not match "AR8000" but
  // "AR8000XL" does.
  return name.compare(0, length, model.name.substr(0, length)) == 0;
}

}  // namespace

int acceptedBaudRate(std::string_view value) {
  int rate = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), rate);
  // The whole text must be the number, so "9600 " gives 0 although its digits were read.
  if (error != std::errc() || end != value.data() + value.size()) return 0;
  return std::find(std::begin(baudRates), std::end(baudRates), rate) != std::end(baudRates) ? rate : 0;
}

ScannerChoice chooseScanner(const char* trackScan, int acceptedBaud) {
  ScannerChoice choice;
  std::string name = upperCase(std::string_view(trackScan ? trackScan : "").substr(0, 63));
  if (name.empty()) return choice;
  for (const ReceiverModel& model : receiverModels()) {
    // The first matching row wins, so a short prefix hides later rows that begin the same way.
    if (!matches(model, name)) continue;
    choice.model = &model;
    choice.bitsPerSecond = acceptedBaud ? acceptedBaud : model.defaultBitsPerSecond;
    choice.scanTypeEnv = model.name == noReceiverName ? "None" : name;
    return choice;
  }
  return choice;
}

std::unique_ptr<Scanner> createScanner(const ReceiverModel& model, const ReceiverConnection& connection,
                                       double bitsPerSecond) {
  return model.make(model, connection, bitsPerSecond);
}

ScannerSetup setUpScanner(const char* trackScan, int acceptedBaud, const ReceiverConnection& connection,
                          ScannerFactory factory) {
  ScannerChoice choice = chooseScanner(trackScan, acceptedBaud);
  ScannerSetup setup;
  if (choice.model) {
    setup.scanner = factory(*choice.model, connection, choice.bitsPerSecond);
    setup.scanTypeEnv = choice.scanTypeEnv;
  }
  if (!setup.scanner) {
    setup.scanTypeEnv = "ar8000";
    // The table must hold a row with exactly this name, as the result is dereferenced at once.
    // Without an accepted rate 9600 applies here, not the row's default.
    setup.scanner = factory(*receiverModel(fallbackModelName), connection,
                            acceptedBaud ? acceptedBaud : fallbackBitsPerSecond);
  }
  if (!setup.scanner) {
    setup.scanTypeEnv = "<fail>";
    setup.scanner = std::make_unique<NOSCANNER>();
  }
  return setup;
}

}  // namespace zembrix
