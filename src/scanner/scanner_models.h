// Choosing the receiver model from TRACKSCAN and TRACKSCANBAUD, and making it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "scanner/receiver_models.h"
#include "scanner/scanner.h"

namespace zembrix {

// The nine rates TRACKSCANBAUD accepts; 0 for anything else.
int acceptedBaudRate(std::string_view value);

struct ScannerChoice {
  const ReceiverModel* model = nullptr;  // null: TRACKSCAN named no model
  double bitsPerSecond = 9600.0;
  std::string scanTypeEnv;  // the name as shown on the status row
};

// trackScan: the TRACKSCAN text (nullptr or empty when not set); acceptedBaud:
// TRACKSCANBAUD when accepted, else 0.
ScannerChoice chooseScanner(const char* trackScan, int acceptedBaud);

// Builds the receiver of a model; nullptr when it cannot be made.
using ScannerFactory = std::unique_ptr<Scanner> (*)(const ReceiverModel& model, const ReceiverConnection& connection,
                                                    double bitsPerSecond);
std::unique_ptr<Scanner> createScanner(const ReceiverModel& model, const ReceiverConnection& connection,
                                       double bitsPerSecond);

struct ScannerSetup {
  std::unique_ptr<Scanner> scanner;
  std::string scanTypeEnv;
};

// The model used when TRACKSCAN names none, or the one named cannot be made.
inline constexpr std::string_view fallbackModelName = "AR8000";

// The configured receiver, with the fallbacks: the model named, else an
// AR8000 ("ar8000"), else no receiver ("<fail>").
ScannerSetup setUpScanner(const char* trackScan, int acceptedBaud, const ReceiverConnection& connection,
                          ScannerFactory factory = &createScanner);

}  // namespace zembrix
