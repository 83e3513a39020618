#include "scanner/rigctl_scanner.h"

#include <charconv>
#include <new>

#include "platform/common/notices.h"

namespace zembrix {
namespace {

std::string labelFor(const NetworkAddress& address) { return "RIGCTL " + toString(address); }

}  // namespace

void RigctlReplies::take(std::string_view bytes) {
  for (char c : bytes) {
    if (c == '\n') {
      takeLine(partial_);
      partial_.clear();
    } else if (partial_.size() < maxLineLength) {
      // A line longer than any reply is cut; its start still tells what it was.
      partial_ += c;
    }
  }
}

void RigctlReplies::takeLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  constexpr std::string_view report = "RPRT ";
  if (line.substr(0, report.size()) != report) return;
  std::string_view code = line.substr(report.size());
  int value = 0;
  auto [end, error] = std::from_chars(code.data(), code.data() + code.size(), value);
  if (error == std::errc() && end == code.data() + code.size() && value == 0) return;
  postNotice(peerLabel_ + " refused a command: " + std::string(line));
}

Rigctl::Rigctl(const ReceiverModel& model, const NetworkAddress& address, Clock& clock)
    : TableScanner(model, nullptr, 0),
      replies_(labelFor(address)),
      connection_(address, labelFor(address), clock, [this](std::string_view bytes) { replies_.take(bytes); }) {
  attachLink(this);
}

// A peer that reconnects is first told the frequency it should be on.
void Rigctl::sendCommand(std::string_view bytes) { connection_.sendAndReplay(bytes); }

void Rigctl::forgetLatestCommand() { connection_.forgetReplay(); }

std::unique_ptr<Scanner> makeRigctl(const ReceiverModel& model, const ReceiverConnection& connection, double) {
  static SteadyClock clock;
  std::unique_ptr<Rigctl> scanner(new (std::nothrow) Rigctl(model, connection.networkAddress, clock));
  if (scanner) scanner->connection().startThread();
  return scanner;
}

}  // namespace zembrix
