#include "pipeline/usage_text.h"

namespace zembrix {
namespace {

constexpr const char* comLines =
    "\tCOM1\t(port 3f8, IRQ 4)\n"
    "\tCOM2\t(port 2f8, IRQ 3)\n"
    "\tCOM3\t(port 3e8, IRQ 4)\n"
    "\tCOM4\t(port 2e8, IRQ 3)\n";

constexpr const char* receiverPage =
    "\tvariables. (Best to put them in file named by TRACKENV variable)\n"
    "Set TRACKSCAN to:\n"
    "\tPCR1000\t\t38400 bps\n"
    "\tR10\t\t9600 bps\n"
    "\tR7000\t\t9600 bps\n"
    "\tR7100\t\t9600 bps\n"
    "\tR8500\t\t9600 bps\n"
    "\tAR8200\t\t19200 bps\n"
    "\tAR8000\t\t9600 bps\tCR mode\n"
    "\tAR5000\t\t9600 bps\n"
    "\tAR2700\t\t4800 bps\n"
    "\tAR3000\t\t4800 bps\n"
    "\tAR3000A\t\t9600 bps\n"
    "\tKENWOOD\t\t4800 bps\n"
    "\tKENWOOD9600\t9600 bps\n"
    "\tFRG9600\t\t4800 bps\n"
    "\tBC895\t\t9600 bps\n"
    "\tBC245\t\t9600 bps\n"
    "\tBC780\t\t9600 bps\n"
    "\tBC250\t\t9600 bps\n"
    "\tOPTOCOM\t\t9600 bps\tOPTOCOM\n"
    "\tOPTO\t\t9600 bps\tOS456/OS535\n"
    "\tRIGCTL\t\tTCP\tSDR or rigctld at TRACKSCANHOST\n"
    "\tIQ\t\tin TRACKIQ\tplayed to TRACKIQAUDIO\n"
    "\tNONE\n"
    "\n";

constexpr const char* rateAndSlicerLines =
    "\n"
    "Set TRACKSCANBAUD to:\n"
    "\t  300  1200  2400    4800    9600\n"
    "\t19200 38400 57600  115200\n"
    "\n"
    "Set TRACKSLICERPORT to:\n";

constexpr const char* slicerModeLines =
    "\n"
    "Set TRACKSLICERMODE to:\n"
    "\tNORMAL\tInverting not required\n"
    "\tINVERT\tInverting required\n"
    "\n"
    "Set TRACKSLICERPIN to:\n"
    "\tCTS, DSR, or DCD\n"
    "\n";

// The settings this program has beyond the classic ones, each page's after
// its classic lines, so that no page grows longer than the first.
constexpr const char* portAndAudioLines =
    "Set TRACKCOM1 .. TRACKCOM4 to the device behind each port (/dev/ttyS0 ..)\n"
    "Set TRACKSLICERAUDIO to discriminator audio instead of a slicer on a port:\n"
    "\ta sound file, - (raw on stdin), udp:[addr:]port or alsa:DEVICE\n"
    "Set TRACKAUDIORATE to the samples per second of raw audio (default 48000)\n"
    "Set TRACKIQ=FILE, - or rtl_tcp:host:port for SDR IQ instead (see the README)\n";

// The other pages are full; this one sets the height they may have.
constexpr const char* eventLines = "Set TRACKEVENTS to a file, - (stdout) or udp:host:port for JSON event lines\n";

// One line is all the pages have room for; the README tells the rest.
constexpr const char* mqttLine = "Set TRACKMQTT=host[:port], TRACKMQTTTOPIC, TRACKMQTTUSER, TRACKMQTTPASSWORD\n";

constexpr const char* decoderAndReceiverLines =
    "Set TRACKESK=1 for an ESK site, TRACKEA=1 for an EA one; 0 not, auto (default)\n"
    "Set TRACKSCANHOST=host:port where RIGCTL listens (default 127.0.0.1:4532)\n"
    "Set TRACKAFS=4,4,3 to split groups into agency, fleet, subfleet bits (Fmt=AFS)\n";

constexpr const char* webLines =
    "Set TRACKWEB=[addr:]port for the live web view (address 127.0.0.1 if none)\n";

constexpr const char* historyLine =
    "Set TRACKHISTORY=0 to keep no call history (0005Calls.sqlite by the ID files)\n";

// The settings of recording, call servers and the history have a page of their
// own; the README tells the rest of each.
constexpr const char* newerPageTitle = "Recording, call servers and the call history (the README tells every setting):\n\n";

constexpr const char* recordLines =
    "Set TRACKRECORD=folder to record calls, TRACKVOICEAUDIO=udp:port their audio\n"
    "Set TRACKRECORDRATE=16000 or 48000 for recordings at that rate (default 8000)\n";

constexpr const char* uploadLine = "Set TRACKRDIO, TRACKOPENMHZ or TRACKBROADCASTIFY to upload recorded calls\n";

constexpr const char* screenLine = "Set TRACKSCREEN=none to run without a terminal (as a service)\n";

constexpr const char* lastPage =
    "Set TRACKCOLORS=0,2,7,14,14,4\n"
    "\t<background,quiet,normal,active,warn,error>\n"
    "\n"
    "Set NEWRADIO=51   or other priority for new radios while seekNew is ON\n"
    "Set NEWGROUP=0    or other priority for new groups while seekNew is ON\n"
    "\n"
    "Set TRACKSCANPARK to an unused frequency such as 854.0000\n\n"
    "Set TRACKSCANBAUD only if you need/want to override the default baud rate.\n"
    "Some scanners support only one baud rate, while others (such as the R7000)\n"
    "can be set via switches.  Other scanners, such as the PCR-1000 can be run\n"
    "at different baud rates via serial commands\n"
    "\n"
    "Depending on the scanner and slicer combination, you may or may not be\n"
    "able to use the same COM port for both.  The largest determining factor\n"
    "will be DTR requirements.  The some slicers require DTR low, while scanners\n"
    "like the PCR1000 require DTR high.\n"
    "\nset NOEMERGENCY=1 to suppress special processing of emergency calls (trunking)\n"
    "\nset TRACKDIGITAL=1 to allow the audio scanner to jump to digital calls\n"
    "\nset FILTERLOG=1 to filter out pages etc. where prty > threshold\n"
    "\nset TYPE2LURK=1 to if type 2 radios lurk within non-hybrid type 1 banks\n";

}  // namespace

std::vector<std::string> usagePages(const std::string& programPath) {
  std::string first = "\n" + programPath + " has no arguments.  Parameters are passed via environment\n";
  first += receiverPage;
  first += eventLines;
  first += screenLine;
  std::string second = "Set TRACKSCANPORT to:\n";
  second += comLines;
  second += rateAndSlicerLines;
  second += comLines;
  second += slicerModeLines;
  second += portAndAudioLines;
  second += mqttLine;
  std::string last = lastPage;
  last += decoderAndReceiverLines;
  last += webLines;
  std::string newer = newerPageTitle;
  newer += recordLines;
  newer += uploadLine;
  newer += historyLine;
  return {first, second, last, newer};
}

}  // namespace zembrix
