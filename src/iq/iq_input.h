// Opening the IQ input the settings name: a file (with or without a SigMF
// meta file beside it), standard input, or an rtl_tcp server.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "iq/iq_audio_source.h"
#include "platform/common/clock.h"

namespace zembrix {

struct IqInputOptions {
  std::string input;  // a file, "-", or "rtl_tcp:host:port"
  std::optional<IqFormat> format;
  double sampleRateHz = 0;  // 0: not given
  double centreHz = 0;      // 0: not given
  double controlHz = 0;     // 0: the centre
  std::optional<double> gainDb;  // for rtl_tcp; none: the tuner's automatic gain
  // How long an rtl_tcp server has to answer at the start.
  int answerTimeoutMs = 5000;
};

struct IqInputOpened {
  std::unique_ptr<IqAudioSource> source;
  std::string error;  // names the input or setting and the reason when source is empty
};

bool isRtlTcpInput(const std::string& input);
// A frequency written in MHz, as the settings and the tool's options take it:
// in Hz, or none unless it is a positive number and nothing else.
std::optional<double> parseMegahertz(const std::string& text);
// A tuner gain in dB, 0 to 100.
std::optional<double> parseGainDb(const std::string& text);
// clock times the reconnections of an rtl_tcp server.
IqInputOpened openIqInput(const IqInputOptions& options, Clock& clock);

}  // namespace zembrix
