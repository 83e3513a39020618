// Start-up configuration: the TRACKENV file and the environment keys.
#pragma once

#include <string>
#include <vector>

#include "decode/addressing.h"
#include "decode/message_mask.h"
#include "events/mqtt_output.h"
#include "iq/iq_input.h"
#include "record/call_recorder.h"
#include "upload/call_servers.h"

namespace zembrix {

// Where the receiver and the slicer are, and the park frequency, as configured.
struct Configuration {
  int receiverComNumber = 1;  // 0: "None"
  int slicerComNumber = 1;
  int acceptedBaud = 0;  // TRACKSCANBAUD when one of the accepted rates, else 0
  std::string trackScan;  // TRACKSCAN as given; empty when not set
  bool trackScanSet = false;
  bool parkEnabled = false;
  std::string parkLabel;  // "cdv%8.4lf" of TRACKSCANPARK

  // Discriminator audio that drives the slicer pin instead of a hardware slicer.
  std::string slicerAudio;   // TRACKSLICERAUDIO; empty for none
  int audioRateHz = 48000;   // TRACKAUDIORATE, for raw audio
  // TRACKIQ and its TRACKIQFORMAT, TRACKIQRATE, TRACKIQCENTER, TRACKCONTROL
  // and TRACKIQGAIN: complex baseband instead of discriminator audio.
  IqInputOptions iq;
  // TRACKIQAUDIO: where TRACKSCAN=IQ plays the followed channel (alsa:DEVICE,
  // udp:host:port, a file or -).
  std::string iqAudio = "alsa:default";
  MaskMode maskMode = MaskMode::automatic;  // TRACKESK
  AddressingMode addressingMode = AddressingMode::automatic;  // TRACKEA
  bool correct = false;                     // TRACKCORRECT=1: correction mode

  // TRACKEVENTS: where the JSON event lines go (a file, "-" or udp:host:port); empty for nowhere.
  std::string trackEvents;
  // TRACKMQTT, TRACKMQTTTOPIC, TRACKMQTTUSER and TRACKMQTTPASSWORD.
  MqttSettings mqtt;
  // TRACKWEB: [addr:]port of the live web view; empty for none.
  std::string trackWeb;
  // TRACKWEBHOSTS: names the web view answers to besides its address, "localhost" and this machine's name.
  std::string trackWebHosts;
  // TRACKWEBTOKEN, or the first line of the file TRACKWEBTOKENFILE names: the
  // login the web page's controls need; empty: the controls are off.
  std::string trackWebToken;
  // TRACKWEBPLAINTOKEN=1: the token is taken on a network address too, in plain HTTP.
  bool trackWebPlainToken = false;
  // TRACKRECORD: the folder calls are recorded into; empty: nothing is recorded.
  // With it the TRACKRECORD* keys: format, shortest call, joining, retention, allow and deny lists.
  std::string trackRecord;
  CallRecorderOptions recording;
  // TRACKVOICEAUDIO: the followed receiver's audio (udp:[addr:]port, alsa:DEVICE or -); empty: none.
  std::string voiceAudio;
  // TRACKRDIO, TRACKOPENMHZ and TRACKBROADCASTIFY, each with its KEY and
  // SYSTEM: the call servers every recorded call is sent to.
  std::vector<CallServer> callServers;
  // TRACKUPLOADCAFILE: the certificates trusted for HTTPS uploads; empty: the system's.
  std::string uploadCaFile;
  // TRACKHISTORY=0: no call history (<system>Calls.sqlite beside the ID files).
  bool history = true;
  // TRACKSCREEN=none: no screen and no keys (a service); the rest runs as with the screen.
  bool headless = false;
};

// Whether the slicer's audio or the IQ comes on standard input.
bool inputOnStandardInput(const Configuration& config);

// 9600 bit/s, or 4800 when the program's path contains "48".
int bitRateForPath(const std::string& programPath);

// Adds the NAME=value lines of the file TRACKENV names to the environment.
// Ends the program (code 1, or 33 for a bad line) as the operator must see it.
void loadTrackEnvFile();

// TRACKSCREEN: none (any case) for no screen; not set or empty for the
// screen; anything else ends the program through fatal.
bool headlessRequested();
// Whether TRACKSCREEN is set at all: whoever set it may have no terminal to read a fatal on.
bool trackScreenSet();

// Reads every key into settings() and returns the port and receiver choices.
// Bad values end the program through fatal.
Configuration readConfiguration();

// COM1..COM4 (any case, anything from ":" on ignored) to 1..4; others 0;
// not set or empty: COM1.
int comNumberOf(const char* value);

// "cdv%8.4lf" when the value parses, is above 1.0 and fits the channel label.
bool parkLabelFor(const char* value, std::string* label);

}  // namespace zembrix
