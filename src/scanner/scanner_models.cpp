#include "scanner/scanner_models.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <new>

#include "scanner/receiver_models.h"
#include "scanner/rigctl_scanner.h"

namespace zembrix {
namespace {

constexpr std::array<ScannerModelRow, 22> modelTable = {{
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
    {"RIGCTL", ScannerKind::rigctl, 0, 0},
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

namespace {

template <typename Model>
std::unique_ptr<Scanner> serialModel(const ReceiverConnection& connection, double bitsPerSecond) {
  return std::unique_ptr<Scanner>(new (std::nothrow) Model(connection.port, bitsPerSecond));
}

std::unique_ptr<Scanner> networkModel(const ReceiverConnection& connection) {
  static SteadyClock clock;
  std::unique_ptr<Rigctl> scanner(new (std::nothrow) Rigctl(connection.networkAddress, clock));
  if (scanner) scanner->connection().startThread();
  return scanner;
}

}  // namespace

std::unique_ptr<Scanner> createScanner(ScannerKind kind, const ReceiverConnection& connection, double bitsPerSecond) {
  switch (kind) {
    case ScannerKind::noScanner: return std::unique_ptr<Scanner>(new (std::nothrow) NOSCANNER());
    case ScannerKind::pcr1000: return serialModel<PCR1000>(connection, bitsPerSecond);
    case ScannerKind::optocom: return serialModel<OPTOCOM>(connection, bitsPerSecond);
    case ScannerKind::opto: return serialModel<OPTO>(connection, bitsPerSecond);
    case ScannerKind::r10: return serialModel<R10>(connection, bitsPerSecond);
    case ScannerKind::r8500: return serialModel<R8500>(connection, bitsPerSecond);
    case ScannerKind::r7100: return serialModel<R7100>(connection, bitsPerSecond);
    case ScannerKind::r7000: return serialModel<R7000>(connection, bitsPerSecond);
    case ScannerKind::ar8000: return serialModel<AR8000>(connection, bitsPerSecond);
    case ScannerKind::ar8200: return serialModel<AR8200>(connection, bitsPerSecond);
    case ScannerKind::frg9600: return serialModel<FRG9600>(connection, bitsPerSecond);
    case ScannerKind::ar5000: return serialModel<AR5000>(connection, bitsPerSecond);
    case ScannerKind::ar2700: return serialModel<AR2700>(connection, bitsPerSecond);
    case ScannerKind::ar3000a: return serialModel<AR3000A>(connection, bitsPerSecond);
    case ScannerKind::ar3000: return serialModel<AR3000>(connection, bitsPerSecond);
    case ScannerKind::kenwood: return serialModel<Kenwood>(connection, bitsPerSecond);
    case ScannerKind::uniden: return serialModel<Uniden>(connection, bitsPerSecond);
    case ScannerKind::rigctl: return networkModel(connection);
  }
  return nullptr;
}

ScannerSetup setUpScanner(const char* trackScan, int acceptedBaud, const ReceiverConnection& connection,
                          ScannerFactory factory) {
  ScannerChoice choice = chooseScanner(trackScan, acceptedBaud);
  ScannerSetup setup;
  if (choice.named) {
    setup.scanner = factory(choice.kind, connection, choice.bitsPerSecond);
    setup.scanTypeEnv = choice.scanTypeEnv;
  }
  if (!setup.scanner) {
    setup.scanTypeEnv = "ar8000";
    setup.scanner = factory(ScannerKind::ar8000, connection, acceptedBaud ? acceptedBaud : 9600.0);
  }
  if (!setup.scanner) {
    setup.scanTypeEnv = "<fail>";
    setup.scanner = std::make_unique<NOSCANNER>();
  }
  return setup;
}

}  // namespace zembrix
