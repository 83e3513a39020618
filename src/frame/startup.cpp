#include "frame/startup.h"

#include <new>

#include "decode/capture.h"
#include "frame/program.h"
#include "platform/fatal.h"
#include "platform/settings.h"
#include "scanner/scanner_models.h"
#include "serial/com_port.h"

namespace zembrix {
namespace {

void setUpReceiver(const Configuration& config) {
  receiverPort = new (std::nothrow) ComPort(config.receiverComNumber);
  if (!receiverPort) fatal("Could not create comport object");
  ScannerSetup setup =
      setUpScanner(config.trackScanSet ? config.trackScan.c_str() : nullptr, config.acceptedBaud, receiverPort);
  settings().scanTypeEnv = setup.scanTypeEnv;
  scannerObject = setup.scanner.release();
}

void setUpSlicer(const Configuration& config) {
  if (config.slicerComNumber == config.receiverComNumber)
    slicerPort = receiverPort;
  else
    slicerPort = new (std::nothrow) ComPort(config.slicerComNumber);
  if (!slicerPort) fatal("Could not create slicer object");
  if (slicerPort->present()) startCapture(slicerPort);
}

}  // namespace

void setUpPorts(const Configuration& config) {
  setUpReceiver(config);
  setUpSlicer(config);
}

}  // namespace zembrix
