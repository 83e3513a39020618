#include "scanner/receiver_models.h"

#include <cstdio>

#include "serial/com_port.h"

namespace zembrix {
namespace {

using namespace std::string_view_literals;

std::string civTune(const ReceiverModel& model, const ChannelFrequency& frequency) {
  return tuneCommand::civ(model.address, model.frequencyOpcode, frequency.hertz);
}
std::string frgTune(const ReceiverModel&, const ChannelFrequency& frequency) {
  return tuneCommand::frg9600(frequency.hertz);
}
std::string pcrTune(const ReceiverModel&, const ChannelFrequency& frequency) {
  return tuneCommand::pcr1000(frequency.hertz);
}
std::string aorTune(const ReceiverModel&, const ChannelFrequency& frequency) {
  return tuneCommand::aor(frequency.hertz);
}
std::string ar3000Tune(const ReceiverModel&, const ChannelFrequency& frequency) {
  return tuneCommand::ar3000(frequency.text, "N");
}
std::string ar3000aTune(const ReceiverModel&, const ChannelFrequency& frequency) {
  return tuneCommand::ar3000(frequency.text, "N\r");
}
std::string kenwoodTune(const ReceiverModel&, const ChannelFrequency& frequency) {
  return tuneCommand::kenwood(frequency.hertz);
}
std::string unidenTune(const ReceiverModel&, const ChannelFrequency& frequency) {
  return tuneCommand::uniden(frequency.hertz);
}

constexpr std::uint8_t icomSetFrequency = 0x05;
constexpr std::uint8_t optoSetFrequency = 0x00;

// CI-V frames: FE FE, receiver address, controller E0, command, data, FD.
constexpr ReceiverModel r10Model{{"\xFE\xFE\x52\xE0\x06\x05\x02\xFD"sv}, {}, civTune, true, 0x52, icomSetFrequency};
constexpr ReceiverModel r8500Model{{"\xFE\xFE\x4A\xE0\x06\x05\x02\xFD"sv}, {}, civTune, true, 0x4A, icomSetFrequency};
constexpr ReceiverModel r7100Model{{"\xFE\xFE\x34\xE0\x06\x05\x02\xFD"sv}, {}, civTune, true, 0x34, icomSetFrequency};
constexpr ReceiverModel r7000Model{{"\xFE\xFE\x08\xE0\x06\x05\x02\xFD"sv}, {}, civTune, true, 0x08, icomSetFrequency};
constexpr ReceiverModel optoModel{{"\xFE\xFE\x80\xE0\x7F\x02\xFD"sv, "\xFE\xFE\x80\xE0\x01\x05\xFD"sv},
                                  "\xFE\xFE\x80\xE0\x7F\x01\xFD"sv,
                                  civTune,
                                  true,
                                  0x80,
                                  optoSetFrequency};
constexpr ReceiverModel optocomModel{{"\xFE\xFE\x80\xE0\x7F\x18\x00\xFD"sv, "\xFE\xFE\x80\xE0\x01\x05\xFD"sv},
                                     "\xFE\xFE\x80\xE0\x7F\x18\x01\xFD"sv,
                                     civTune,
                                     true,
                                     0x80,
                                     optoSetFrequency};
constexpr ReceiverModel frg9600Model{{}, {}, frgTune, true};
constexpr ReceiverModel pcr1000Model{{}, "H100\n", pcrTune, false};
constexpr ReceiverModel ar8000Model{{"DD\r", "MD1\r", "AT0\r", "ST012500\r"}, "EX\r", aorTune, false};
constexpr ReceiverModel ar8200Model{{"AU1\r", "AT0\r", "ST012500\r"}, "EX\r", aorTune, false};
constexpr ReceiverModel ar5000Model{{"AU1\r", "AT0\r"}, "EX\r", aorTune, false};
constexpr ReceiverModel ar2700Model{{"AU0\r", "MD1\r", "AT0\r"}, "EX\r", aorTune, false};
constexpr ReceiverModel ar3000Model{{"12.5S"}, {}, ar3000Tune, false};
constexpr ReceiverModel ar3000aModel{{"12.5S"}, {}, ar3000aTune, false};
constexpr ReceiverModel kenwoodModel{{"MD4;"}, {}, kenwoodTune, false};
constexpr ReceiverModel unidenModel{{"KEY01\r"}, {}, unidenTune, false};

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

TableScanner::TableScanner(const ReceiverModel& model, ComPort* receiverPort, double bitsPerSecond) : model_(model) {
  attachPort(receiverPort, bitsPerSecond);
  for (std::string_view command : model_.startUp) {
    if (command.empty()) break;
    send(command);
  }
}

TuneCommand TableScanner::buildTuneCommand(std::string_view frequencyText) const {
  std::optional<ChannelFrequency> frequency = tunableFrequency(frequencyText);
  if (!frequency) return {};
  return TuneCommand(model_.counted ? TuneCommand::Form::counted : TuneCommand::Form::text,
                     model_.tune(model_, *frequency));
}

void TableScanner::release() { send(model_.release); }

R10::R10(ComPort* receiverPort, double bitsPerSecond) : TableScanner(r10Model, receiverPort, bitsPerSecond) {}
R8500::R8500(ComPort* receiverPort, double bitsPerSecond) : TableScanner(r8500Model, receiverPort, bitsPerSecond) {}
R7100::R7100(ComPort* receiverPort, double bitsPerSecond) : TableScanner(r7100Model, receiverPort, bitsPerSecond) {}
R7000::R7000(ComPort* receiverPort, double bitsPerSecond) : TableScanner(r7000Model, receiverPort, bitsPerSecond) {}
OPTO::OPTO(ComPort* receiverPort, double bitsPerSecond) : TableScanner(optoModel, receiverPort, bitsPerSecond) {}
OPTOCOM::OPTOCOM(ComPort* receiverPort, double bitsPerSecond)
    : TableScanner(optocomModel, receiverPort, bitsPerSecond) {}
FRG9600::FRG9600(ComPort* receiverPort, double bitsPerSecond)
    : TableScanner(frg9600Model, receiverPort, bitsPerSecond) {}
AR3000::AR3000(ComPort* receiverPort, double bitsPerSecond) : TableScanner(ar3000Model, receiverPort, bitsPerSecond) {}
AR3000A::AR3000A(ComPort* receiverPort, double bitsPerSecond)
    : TableScanner(ar3000aModel, receiverPort, bitsPerSecond) {}
Kenwood::Kenwood(ComPort* receiverPort, double bitsPerSecond)
    : TableScanner(kenwoodModel, receiverPort, bitsPerSecond) {}
Uniden::Uniden(ComPort* receiverPort, double bitsPerSecond) : TableScanner(unidenModel, receiverPort, bitsPerSecond) {}
AR8000::AR8000(ComPort* receiverPort, double bitsPerSecond) : AORScanner(ar8000Model, receiverPort, bitsPerSecond) {}
AR8200::AR8200(ComPort* receiverPort, double bitsPerSecond) : AORScanner(ar8200Model, receiverPort, bitsPerSecond) {}
AR5000::AR5000(ComPort* receiverPort, double bitsPerSecond) : AORScanner(ar5000Model, receiverPort, bitsPerSecond) {}
AR2700::AR2700(ComPort* receiverPort, double bitsPerSecond) : AORScanner(ar2700Model, receiverPort, bitsPerSecond) {}

PCR1000::PCR1000(ComPort* receiverPort, double bitsPerSecond)
    : TableScanner(pcr1000Model, receiverPort, bitsPerSecond) {
  // The receiver listens at 9600 bit/s until it is told another rate.
  if (port) port->setBaudRate(pcrHandshakeBitsPerSecond);
  send("H101\n");
  RateCommand rate = pcrRateCommand(bitsPerSecond);
  send(rate.command);
  agreedBitsPerSecond_ = rate.bitsPerSecond;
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
