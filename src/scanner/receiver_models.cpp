#include "scanner/receiver_models.h"

#include <cstdio>
#include <new>

#include "scanner/rigctl_scanner.h"
#include "scanner/span_scanner.h"
#include "serial/com_port.h"

namespace zembrix {
namespace {

using namespace std::string_view_literals;

std::unique_ptr<Scanner> makePcr1000(const ReceiverModel& model, const ReceiverConnection& connection,
                                     double bitsPerSecond) {
  return std::unique_ptr<Scanner>(new (std::nothrow) PCR1000(model, connection.port, bitsPerSecond));
}

std::unique_ptr<Scanner> makeNoScanner(const ReceiverModel&, const ReceiverConnection&, double) {
  return std::unique_ptr<Scanner>(new (std::nothrow) NOSCANNER());
}

constexpr auto text = ModelCommand::text;
constexpr auto civ = ModelCommand::civ;
// The one start-up frame the ICOM receivers share: command 06, data 05 02.
constexpr ModelCommand icomStartUp = civ("\x06\x05\x02");

constexpr ReceiverModel models[] = {
    {.name = "PCR1000", .defaultBitsPerSecond = 38400, .tune = tuneForm::pcr1000, .release = text("H100\n"),
     .make = makePcr1000},
    {.name = "OPTOCOM", .defaultBitsPerSecond = 9600, .civAddress = 0x80,
     .startUp = {civ("\x7F\x18\x00"sv), civ("\x01\x05")}, .tune = tuneForm::civFrequencyData,
     .release = civ("\x7F\x18\x01")},
    {.name = "OPTO", .defaultBitsPerSecond = 9600, .civAddress = 0x80, .startUp = {civ("\x7F\x02"), civ("\x01\x05")},
     .tune = tuneForm::civFrequencyData, .release = civ("\x7F\x01")},
    {.name = "R10", .defaultBitsPerSecond = 9600, .civAddress = 0x52, .startUp = {icomStartUp},
     .tune = tuneForm::civSetFrequency},
    {.name = "R8500", .defaultBitsPerSecond = 9600, .civAddress = 0x4A, .startUp = {icomStartUp},
     .tune = tuneForm::civSetFrequency},
    {.name = "R7100", .defaultBitsPerSecond = 9600, .civAddress = 0x34, .startUp = {icomStartUp},
     .tune = tuneForm::civSetFrequency},
    {.name = "R7000", .defaultBitsPerSecond = 9600, .civAddress = 0x08, .startUp = {icomStartUp},
     .tune = tuneForm::civSetFrequency},
    {.name = "AR8000", .defaultBitsPerSecond = 9600,
     .startUp = {text("DD\r"), text("MD1\r"), text("AT0\r"), text("ST012500\r")}, .tune = tuneForm::aor,
     .release = text("EX\r")},
    {.name = "AR8200", .defaultBitsPerSecond = 19200, .startUp = {text("AU1\r"), text("AT0\r"), text("ST012500\r")},
     .tune = tuneForm::aor, .release = text("EX\r")},
    {.name = "FRG9600", .defaultBitsPerSecond = 4800, .tune = tuneForm::frg9600},
    {.name = "AR5000", .defaultBitsPerSecond = 9600, .startUp = {text("AU1\r"), text("AT0\r")}, .tune = tuneForm::aor,
     .release = text("EX\r")},
    {.name = "AR2700", .defaultBitsPerSecond = 4800, .startUp = {text("AU0\r"), text("MD1\r"), text("AT0\r")},
     .tune = tuneForm::aor, .release = text("EX\r")},
    {.name = "AR3000A", .defaultBitsPerSecond = 9600, .startUp = {text("12.5S")}, .tune = tuneForm::ar3000a},
    {.name = "AR3000", .defaultBitsPerSecond = 4800, .startUp = {text("12.5S")}, .tune = tuneForm::ar3000},
    {.name = "KENWOOD", .defaultBitsPerSecond = 4800, .startUp = {text("MD4;")}, .tune = tuneForm::kenwood},
    {.name = "KENWOOD9600", .defaultBitsPerSecond = 9600, .startUp = {text("MD4;")}, .tune = tuneForm::kenwood},
    {.name = "BC895", .prefixLength = 5, .defaultBitsPerSecond = 9600, .startUp = {text("KEY01\r")},
     .tune = tuneForm::uniden},
    {.name = "BC245", .prefixLength = 5, .defaultBitsPerSecond = 9600, .startUp = {text("KEY01\r")},
     .tune = tuneForm::uniden},
    {.name = "BC780", .prefixLength = 5, .defaultBitsPerSecond = 9600, .startUp = {text("KEY01\r")},
     .tune = tuneForm::uniden},
    {.name = "BC250", .prefixLength = 5, .defaultBitsPerSecond = 9600, .startUp = {text("KEY01\r")},
     .tune = tuneForm::uniden},
    {.name = "RIGCTL", .tune = tuneForm::rigctl, .networked = true, .make = makeRigctl},
    {.name = "IQ", .tune = tuneForm::rigctl, .insideIq = true, .make = makeSpanScanner},
    {.name = "NONE", .make = makeNoScanner},
};

struct RateCommand {
  int bitsPerSecond;
  std::string_view command;
};
constexpr RateCommand pcrRates[] = {
    {300, "G100\n"}, {1200, "G101\n"}, {4800, "G102\n"}, {9600, "G103\n"}, {19200, "G104\n"}, {38400, "G105\n"},
};
// Rates without a command of their own run at this one.
constexpr RateCommand pcrFallbackRate = {38400, "G105\n"};
constexpr double pcrHandshakeBitsPerSecond = 9600.0;
constexpr std::string_view pcrSettings[] = {"G300\n", "J4501\n", "J4600\n", "J4700\n", "J5100\n"};

RateCommand pcrRateCommand(double bitsPerSecond) {
  for (const RateCommand& rate : pcrRates)
    if (rate.bitsPerSecond == bitsPerSecond) return rate;
  return pcrFallbackRate;
}

}  // namespace

std::span<const ReceiverModel> receiverModels() { return models; }

const ReceiverModel* receiverModel(std::string_view name) {
  for (const ReceiverModel& model : models)
    if (model.name == name) return &model;
  return nullptr;
}

std::unique_ptr<Scanner> makeTableScanner(const ReceiverModel& model, const ReceiverConnection& connection,
                                          double bitsPerSecond) {
  return std::unique_ptr<Scanner>(new (std::nothrow) TableScanner(model, connection.port, bitsPerSecond));
}

TableScanner::TableScanner(const ReceiverModel& model, ComPort* receiverPort, double bitsPerSecond) : model_(model) {
  attachPort(receiverPort, bitsPerSecond);
  TableScanner::sendStartUp();
}

void TableScanner::sendStartUp() {
  for (const ModelCommand& command : model_.startUp) {
    if (command.bytes.empty()) break;
    sendModelCommand(command);
  }
}

TuneCommand TableScanner::buildTuneCommand(std::string_view frequencyText) const {
  std::optional<ChannelFrequency> frequency = tunableFrequency(frequencyText);
  if (!frequency || !model_.tune) return {};
  return model_.tune(*frequency, model_.civAddress);
}

void TableScanner::release() { sendModelCommand(model_.release); }

void TableScanner::sendModelCommand(const ModelCommand& command) {
  if (!command.bytes.empty()) send(command.bytesFor(model_.civAddress));
}

PCR1000::PCR1000(const ReceiverModel& model, ComPort* receiverPort, double bitsPerSecond)
    : TableScanner(model, receiverPort, bitsPerSecond),
      rateCommand_(pcrRateCommand(bitsPerSecond).command),
      agreedBitsPerSecond_(pcrRateCommand(bitsPerSecond).bitsPerSecond) {
  handshake();
}

void PCR1000::sendStartUp() {
  TableScanner::sendStartUp();
  handshake();
}

void PCR1000::handshake() {
  // The receiver listens at 9600 bit/s until it is told another rate.
  if (port) port->setBaudRate(pcrHandshakeBitsPerSecond);
  send("H101\n");
  send(rateCommand_);
  if (port) port->setBaudRate(agreedBitsPerSecond_);
  for (std::string_view command : pcrSettings) send(command);
  setVolume(volume);
  setSquelch(squelch);
}

void PCR1000::setVolume(int value) { sendLevel("J40", value); }
void PCR1000::setSquelch(int value) { sendLevel("J41", value); }

void PCR1000::sendLevel(std::string_view prefix, int value) {
  char digits[3];
  std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned>(value) & 0xFFu);
  send(std::string(prefix) + digits + "\n");
}

}  // namespace zembrix
