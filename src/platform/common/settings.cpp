#include "platform/common/settings.h"

namespace zembrix {

void Settings::setBitRate(int bitsPerSecond) {
  bitRate = bitsPerSecond;
  messagesPerSecond = (2 * bitRate) / 288;
  activeTimeout = (2 * bitRate) / 576;
  hangTime = 2 * messagesPerSecond;
}

void Settings::reset() {
  setBitRate(9600);
  emergencyProcessing = true;
  type2Lurk = trackDigital = filterLog = false;
  newRadioPriority = 51;
  newGroupPriority = 0;
  backgroundColour = 0;
  quietColour = 2;
  normalColour = 7;
  activeColour = 10;
  warnColour = 14;
  errorColour = 12;
  scanTypeEnv.clear();
  pinMask = 0x10;
  pinHint = "WantCTS";
  invertSlicer = false;
  frameIndicator = seekNew = false;
  verbose = true;
  scanThreshold = 50;
  recordingCalls = false;
  afsSplit = {};
  videoRows = savedBackground = 0;
}

Settings& settings() {
  static Settings programSettings;
  return programSettings;
}

}  // namespace zembrix
