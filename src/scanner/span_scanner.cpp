#include "scanner/span_scanner.h"

#include <charconv>
#include <new>

namespace zembrix {
namespace {

std::optional<double> heldFrequencyHz(std::string_view frequencyText) {
  std::optional<ChannelFrequency> frequency = tunableFrequency(frequencyText);
  if (!frequency) return std::nullopt;
  return static_cast<double>(frequency->hertz);
}

}  // namespace

SpanScanner::SpanScanner(const ReceiverModel& model, SpanReceiver& receiver)
    : TableScanner(model, nullptr, 0), receiver_(receiver) {
  attachLink(this);
}

TuneCommand SpanScanner::buildTuneCommand(std::string_view frequencyText) const {
  std::optional<double> hz = heldFrequencyHz(frequencyText);
  if (!hz || !receiver_.holds(*hz)) return {};
  return TableScanner::buildTuneCommand(frequencyText);
}

std::string SpanScanner::untunedReason(std::string_view frequencyText) const {
  std::optional<double> hz = heldFrequencyHz(frequencyText);
  return hz && !receiver_.holds(*hz) ? "is outside the IQ span: not followed" : "";
}

// The row's command is "F <hertz>\n".
void SpanScanner::sendCommand(std::string_view bytes) {
  constexpr std::string_view prefix = "F ";
  if (!bytes.starts_with(prefix)) return;
  bytes.remove_prefix(prefix.size());
  long long hertz = 0;
  auto [end, error] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), hertz);
  if (error != std::errc{} || hertz <= 0) return;
  receiver_.tuneTo(static_cast<double>(hertz));
}

void SpanScanner::forgetLatestCommand() { receiver_.park(); }

std::unique_ptr<Scanner> makeSpanScanner(const ReceiverModel& model, const ReceiverConnection& connection, double) {
  if (!connection.spanReceiver) return nullptr;
  return std::unique_ptr<Scanner>(new (std::nothrow) SpanScanner(model, *connection.spanReceiver));
}

}  // namespace zembrix
