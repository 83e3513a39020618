#include "iq/iq_input.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "iq/sigmf_meta.h"
#include "platform/devices/iq_file_source.h"
#include "platform/net/rtl_tcp_source.h"

namespace zembrix {
namespace {

constexpr std::string_view rtlTcpPrefix = "rtl_tcp:";
// What an rtl_tcp command carries: a 32-bit count of Hz.
constexpr double largestRtlTcpHz = 4'294'967'295.0;

IqInputOpened failure(const std::string& input, const std::string& reason) {
  return {nullptr, "IQ input \"" + input + "\": " + reason};
}

// What a SigMF meta file says fills in what was not given.
std::string takeSigmfMeta(IqInputOptions& options) {
  const std::string metaPath = sigmfMetaPathFor(options.input);
  if (metaPath.empty()) return {};
  SigmfRead read = readSigmfMeta(metaPath);
  if (!read.meta) return read.error;
  if (!options.format) options.format = read.meta->format;
  if (options.sampleRateHz <= 0) options.sampleRateHz = read.meta->sampleRateHz;
  if (options.centreHz <= 0) options.centreHz = read.meta->centreHz;
  if (options.input.ends_with(".sigmf-meta"))
    options.input = options.input.substr(0, options.input.size() - 5) + "data";
  return {};
}

std::unique_ptr<IqByteSource> openRtlTcp(const IqInputOptions& options, Clock& clock, std::string& error) {
  NetworkAddress address;
  const std::string where = options.input.substr(rtlTcpPrefix.size());
  if (!parseNetworkAddress(where, &address)) {
    error = "not host:port after rtl_tcp:";
    return nullptr;
  }
  if (options.format && *options.format != IqFormat::cu8) {
    error = std::string("an rtl_tcp server sends cu8, not ") + iqFormatName(*options.format);
    return nullptr;
  }
  if (options.centreHz > largestRtlTcpHz || options.sampleRateHz > largestRtlTcpHz) {
    error = "the centre frequency and the sample rate must each be below 4294.967295 MHz";
    return nullptr;
  }
  RtlTcpTuning tuning;
  tuning.centreHz = static_cast<std::uint32_t>(std::llround(options.centreHz));
  tuning.sampleRateHz = static_cast<std::uint32_t>(std::llround(options.sampleRateHz));
  if (options.gainDb) tuning.gainTenthsDb = static_cast<int>(std::lround(*options.gainDb * 10));
  auto source = std::make_unique<RtlTcpSource>(address, tuning, clock);
  error = source->waitForFirstHeader(options.answerTimeoutMs);
  if (!error.empty()) return nullptr;
  return source;
}

}  // namespace

bool isRtlTcpInput(const std::string& input) { return input.starts_with(rtlTcpPrefix); }

namespace {
// The whole text as a number, or none.
std::optional<double> wholeNumber(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0') return std::nullopt;
  return value;
}
}  // namespace

std::optional<double> parseMegahertz(const std::string& text) {
  std::optional<double> mhz = wholeNumber(text);
  if (!mhz || !(*mhz > 0)) return std::nullopt;
  return *mhz * 1e6;
}

std::optional<double> parseGainDb(const std::string& text) {
  std::optional<double> db = wholeNumber(text);
  if (!db || !(*db >= 0 && *db <= 100)) return std::nullopt;
  return db;
}

IqInputOpened openIqInput(const IqInputOptions& given, Clock& clock) {
  IqInputOptions options = given;
  if (options.input.empty()) return failure(options.input, "no input named");
  const bool rtlTcp = isRtlTcpInput(options.input);
  if (!rtlTcp) {
    if (std::string problem = takeSigmfMeta(options); !problem.empty()) return {nullptr, problem};
  }
  if (rtlTcp && !options.format) options.format = IqFormat::cu8;
  if (!options.format) return failure(options.input, "no sample format given (cu8, cs16 or cf32)");
  if (options.sampleRateHz <= 0) return failure(options.input, "no sample rate given");
  if (rtlTcp && options.centreHz <= 0) return failure(options.input, "an rtl_tcp server needs a centre frequency");
  if (options.controlHz <= 0) options.controlHz = options.centreHz;
  if (options.centreHz <= 0 && options.controlHz > 0)
    return failure(options.input, "a control channel's frequency needs the span's centre frequency too");
  const IqSpan span{options.sampleRateHz, options.centreHz};
  if (std::string problem = ControlChannelChain::checkFit(span, options.controlHz); !problem.empty())
    return failure(options.input, problem);

  std::unique_ptr<IqByteSource> bytes;
  if (rtlTcp) {
    std::string error;
    bytes = openRtlTcp(options, clock, error);
    if (!bytes) return failure(options.input, error);
  } else {
    IqBytesOpened opened = openIqFile(options.input);
    if (!opened.source) return {nullptr, opened.error};
    bytes = std::move(opened.source);
  }
  return {std::make_unique<IqAudioSource>(std::move(bytes), *options.format, span, options.controlHz), {}};
}

}  // namespace zembrix
