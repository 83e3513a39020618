// The receiver models the tracker can drive, as TRACKSCAN names them.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/tcp_client.h"
#include "scanner/scanner.h"

namespace zembrix {

enum class ScannerKind {
  noScanner, pcr1000, optocom, opto, r10, r8500, r7100, r7000, ar8000, ar8200,
  frg9600, ar5000, ar2700, ar3000a, ar3000, kenwood, uniden, rigctl,
};

struct ScannerModelRow {
  std::string_view name;
  ScannerKind kind;
  int defaultBaud;
  // Names compared on their first characters only (any case); 0 compares the whole name.
  int prefixLength;
};

// In the order names are compared.
std::span<const ScannerModelRow> scannerModels();

// The nine rates TRACKSCANBAUD accepts; 0 for anything else.
int acceptedBaudRate(std::string_view value);

struct ScannerChoice {
  ScannerKind kind = ScannerKind::ar8000;
  double bitsPerSecond = 9600.0;
  std::string scanTypeEnv;  // the name as shown on the status row
  bool named = false;       // TRACKSCAN named a model of the table
};

// trackScan: the TRACKSCAN text (nullptr or empty when not set); acceptedBaud:
// TRACKSCANBAUD when accepted, else 0.
ScannerChoice chooseScanner(const char* trackScan, int acceptedBaud);

// Where the receiver is: its serial port, or for RIGCTL its network address
// (TRACKSCANHOST).
inline constexpr std::string_view defaultRigctlAddress = "127.0.0.1:4532";
struct ReceiverConnection {
  ComPort* port = nullptr;
  NetworkAddress networkAddress{"127.0.0.1", 4532};
};

// Builds the receiver of a model; nullptr when it cannot be made.
using ScannerFactory = std::unique_ptr<Scanner> (*)(ScannerKind kind, const ReceiverConnection& connection,
                                                    double bitsPerSecond);
std::unique_ptr<Scanner> createScanner(ScannerKind kind, const ReceiverConnection& connection, double bitsPerSecond);

struct ScannerSetup {
  std::unique_ptr<Scanner> scanner;
  std::string scanTypeEnv;
};

// The configured receiver, with the fallbacks: the model named, else an
// AR8000 ("ar8000"), else no receiver ("<fail>").
ScannerSetup setUpScanner(const char* trackScan, int acceptedBaud, const ReceiverConnection& connection,
                          ScannerFactory factory = &createScanner);

}  // namespace zembrix
