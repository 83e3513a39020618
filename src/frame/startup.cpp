#include "frame/startup.h"

#include <cstdlib>
#include <new>
#include <string>

#include "decode/capture.h"
#include "frame/program.h"
#include "platform/common/settings.h"
#include "platform/devices/reopening_line.h"
#include "platform/devices/tty_line.h"
#include "platform/net/tcp_client.h"
#include "platform/pc/fatal.h"
#include "scanner/scanner_models.h"
#include "serial/com_port.h"

namespace zembrix {
namespace {

// TRACKSCANHOST, where a RIGCTL receiver listens; set but empty counts as not
// set, and a serial model never reads it.
NetworkAddress rigctlAddress(const char* trackScan) {
  NetworkAddress address;
  parseNetworkAddress(defaultRigctlAddress, &address);
  const ReceiverModel* model = chooseScanner(trackScan, 0).model;
  if (!model || !model->networked) return address;
  const char* value = std::getenv("TRACKSCANHOST");
  if (value && *value && !parseNetworkAddress(value, &address))
    fatal(std::string("TRACKSCANHOST=") + value + " is host:port");
  return address;
}

const ReceiverModel* configuredModel(const Configuration& config) {
  return chooseScanner(config.trackScanSet ? config.trackScan.c_str() : nullptr, 0).model;
}

void setUpReceiver(const Configuration& config, SpanReceiver* spanReceiver) {
  receiverPort = new (std::nothrow) ComPort(config.receiverComNumber);
  if (!receiverPort) fatal("Could not create comport object");
  const char* trackScan = config.trackScanSet ? config.trackScan.c_str() : nullptr;
  ReceiverConnection connection{receiverPort, rigctlAddress(trackScan), spanReceiver};
  ScannerSetup setup = setUpScanner(trackScan, config.acceptedBaud, connection);
  settings().scanTypeEnv = setup.scanTypeEnv;
  scannerObject = setup.scanner.release();
  if (config.parkEnabled) scannerObject->setParkLabel(config.parkLabel);
}

void setUpSlicer(const Configuration& config) {
  if (config.slicerComNumber == config.receiverComNumber)
    slicerPort = receiverPort;
  else
    slicerPort = new (std::nothrow) ComPort(config.slicerComNumber);
  if (!slicerPort) fatal("Could not create slicer object");
  if (slicerPort->present()) programCapture().start(slicerPort);
}

}  // namespace

PortUse portUseOf(int comNumber, const Configuration& config) {
  const ReceiverModel* model = configuredModel(config);
  return {comNumber == config.slicerComNumber,
          comNumber == config.receiverComNumber && !(model && (model->networked || model->insideIq))};
}

void setUpPorts(const Configuration& config, SpanReceiver* spanReceiver) {
  setUpReceiver(config, spanReceiver);
  setUpSlicer(config);
}

std::unique_ptr<SerialLine> openComTty(int comNumber, const Configuration& config, Clock& lineClock,
                                       Clock& lookClock) {
  std::unique_ptr<ReopeningLine> line =
      openReopeningTty("COM" + std::to_string(comNumber), comDevicePath(comNumber), lineClock, lookClock);
  if (comNumber == config.receiverComNumber)
    line->onReturn([] {
      if (scannerObject) scannerObject->restart();
    });
  return line;
}

}  // namespace zembrix
