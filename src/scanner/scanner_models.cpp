#include "scanner/scanner_models.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

namespace zembrix {
namespace {

constexpr std::array<ScannerModelRow, 21> modelTable = {{
    {"PCR1000", ScannerKind::pcr1000, 38400, 0},
    {"OPTOCOM", ScannerKind::optocom, 9600, 0},
    {"OPTO", ScannerKind::opto, 9600, 0},
    {"R10", ScannerKind::r10, 9600, 0},
    {"R8500", ScannerKind::r8500, 9600, 0},
    {"R7100", ScannerKind::r7100, 9600, 0},
    {"R7000", ScannerKind::r7000, 9600, 0},
    {"AR8000", ScannerKind::ar8000, 9600, 0},
    {"AR8200", ScannerKind::ar8200, 19200, 0},
    {"FRG9600", ScannerKind::frg9600, 4800, 0},
    {"AR5000", ScannerKind::ar5000, 9600, 0},
    {"AR2700", ScannerKind::ar2700, 4800, 0},
    {"AR3000A", ScannerKind::ar3000a, 9600, 0},
    {"AR3000", ScannerKind::ar3000, 4800, 0},
    {"KENWOOD", ScannerKind::kenwood, 4800, 0},
    {"KENWOOD9600", ScannerKind::kenwood, 9600, 0},
    {"BC895", ScannerKind::uniden, 9600, 5},
    {"BC245", ScannerKind::uniden, 9600, 5},
    {"BC780", ScannerKind::uniden, 9600, 5},
    {"BC250", ScannerKind::uniden, 9600, 5},
    {"NONE", ScannerKind::noScanner, 0, 0},
}};

constexpr int baudRates[] = {300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

std::string upperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

bool matches(const ScannerModelRow& row, const std::string& name) {
  if (row.prefixLength == 0) return name == row.name;
  return name.compare(0, row.prefixLength, row.name.substr(0, row.prefixLength)) == 0;
}

}  // namespace

std::span<const ScannerModelRow> scannerModels() { return modelTable; }

int acceptedBaudRate(std::string_view value) {
  int rate = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), rate);
  if (error != std::errc() || end != value.data() + value.size()) return 0;
  return std::find(std::begin(baudRates), std::end(baudRates), rate) != std::end(baudRates) ? rate : 0;
}

ScannerChoice chooseScanner(const char* trackScan, int acceptedBaud) {
  ScannerChoice choice;
  std::string name = upperCase(std::string_view(trackScan ? trackScan : "").substr(0, 63));
  for (const ScannerModelRow& row : modelTable) {
    if (name.empty() || !matches(row, name)) continue;
    choice.kind = row.kind;
    choice.bitsPerSecond = acceptedBaud ? acceptedBaud : row.defaultBaud;
    choice.scanTypeEnv = row.kind == ScannerKind::noScanner ? "None" : name;
    choice.named = true;
    return choice;
  }
  return choice;
}

std::unique_ptr<Scanner> createScanner(ScannerKind kind, ComPort*, double) {
  // The receiver models' command sets are added one class at a time; until a
  // model exists here its construction fails and the fallbacks apply.
  if (kind == ScannerKind::noScanner) return std::make_unique<NOSCANNER>();
  return nullptr;
}

ScannerSetup setUpScanner(const char* trackScan, int acceptedBaud, ComPort* port, ScannerFactory factory) {
  ScannerChoice choice = chooseScanner(trackScan, acceptedBaud);
  ScannerSetup setup;
  if (choice.named) {
    setup.scanner = factory(choice.kind, port, choice.bitsPerSecond);
    setup.scanTypeEnv = choice.scanTypeEnv;
  }
  if (!setup.scanner) {
    setup.scanTypeEnv = "ar8000";
    setup.scanner = factory(ScannerKind::ar8000, port, acceptedBaud ? acceptedBaud : 9600.0);
  }
  if (!setup.scanner) {
    setup.scanTypeEnv = "<fail>";
    setup.scanner = std::make_unique<NOSCANNER>();
  }
  return setup;
}

}  // namespace zembrix
