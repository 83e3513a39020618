#include "frame/usage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "doubles/fake_console.h"

namespace zembrix {
namespace {

TEST(UsageTest, FourPagesWithThreeWaitsThenCodeOne) {
  testing::FakeConsole console("x\nyy\rz\n");
  int code = -1;
  try {
    showUsage("/usr/local/bin/zembrix");
  } catch (const testing::ProgramExit& exit) {
    code = exit.code;
  }
  EXPECT_EQ(code, 1);
  EXPECT_EQ(console.charsRead(), 7u) << "each --more-- waits for its own Enter";
  const std::string& out = console.output();
  EXPECT_EQ(out.rfind("\n/usr/local/bin/zembrix has no arguments.  Parameters are passed via environment\n"
                      "\tvariables. (Best to put them in file named by TRACKENV variable)\nSet TRACKSCAN to:\n"
                      "\tPCR1000\t\t38400 bps\n",
                      0),
            0u);
  const std::string firstWait = "\tNONE\n\nSet TRACKEVENTS to a file, - (stdout) or udp:host:port for JSON event lines\n"
                                "Set TRACKSCREEN=none to run without a terminal (as a service)\n"
                                "--more-- hit return when ready...Set TRACKSCANPORT to:\n";
  const std::string secondWait = "--more-- hit return when ready...Set TRACKCOLORS=0,2,7,14,14,4\n";
  EXPECT_NE(out.find(firstWait), std::string::npos);
  EXPECT_NE(out.find(secondWait), std::string::npos);
  EXPECT_NE(out.find("\tCTS, DSR, or DCD\n\nSet TRACKCOM1 .. TRACKCOM4"), std::string::npos);
  const std::string comLines = "\tCOM1\t(port 3f8, IRQ 4)\n\tCOM2\t(port 2f8, IRQ 3)\n\tCOM3\t(port 3e8, IRQ 4)\n"
                               "\tCOM4\t(port 2e8, IRQ 3)\n\n";
  EXPECT_NE(out.find("Set TRACKSCANPORT to:\n" + comLines + "Set TRACKSCANBAUD to:\n"), std::string::npos);
  EXPECT_NE(out.find("Set TRACKSLICERPORT to:\n" + comLines + "Set TRACKSLICERMODE to:\n"), std::string::npos);
  const std::string classicLastPage =
      "Set TRACKCOLORS=0,2,7,14,14,4\n\t<background,quiet,normal,active,warn,error>\n\n"
      "Set NEWRADIO=51   or other priority for new radios while seekNew is ON\n"
      "Set NEWGROUP=0    or other priority for new groups while seekNew is ON\n\n"
      "Set TRACKSCANPARK to an unused frequency such as 854.0000\n\n"
      "Set TRACKSCANBAUD only if you need/want to override the default baud rate.\n"
      "Some scanners support only one baud rate, while others (such as the R7000)\n"
      "can be set via switches.  Other scanners, such as the PCR-1000 can be run\n"
      "at different baud rates via serial commands\n\n"
      "Depending on the scanner and slicer combination, you may or may not be\n"
      "able to use the same COM port for both.  The largest determining factor\n"
      "will be DTR requirements.  The some slicers require DTR low, while scanners\n"
      "like the PCR1000 require DTR high.\n"
      "\nset NOEMERGENCY=1 to suppress special processing of emergency calls (trunking)\n"
      "\nset TRACKDIGITAL=1 to allow the audio scanner to jump to digital calls\n"
      "\nset FILTERLOG=1 to filter out pages etc. where prty > threshold\n"
      "\nset TYPE2LURK=1 to if type 2 radios lurk within non-hybrid type 1 banks\n"
      "Set TRACKESK=";
  EXPECT_NE(out.find(classicLastPage), std::string::npos) << "the classic lines unbroken, the others after them";
}

// Rows a page fills on the terminal: its lines, and the row its prompt (or, on
// the last page, the shell's) stands on.
std::vector<std::size_t> pageRows(const std::string& out) {
  const std::string prompt = "--more-- hit return when ready...";
  std::vector<std::size_t> rows;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = out.find(prompt, start);
    std::string page = out.substr(start, end == std::string::npos ? std::string::npos : end - start);
    rows.push_back(static_cast<std::size_t>(std::count(page.begin(), page.end(), '\n')) + 1);
    if (end == std::string::npos) return rows;
    start = end + prompt.size();
  }
}

TEST(UsageTest, EverySettingIsListedAndNoPageOutgrowsTheFirst) {
  testing::FakeConsole console("\n\n");
  try {
    showUsage("zembrix");
  } catch (const testing::ProgramExit&) {
  }
  const std::string& out = console.output();
  for (const char* key : {"TRACKSCAN ", "TRACKSCANPORT", "TRACKSCANBAUD", "TRACKSCANPARK", "TRACKSCANHOST",
                          "TRACKSLICERPORT", "TRACKSLICERMODE", "TRACKSLICERPIN", "TRACKSLICERAUDIO",
                          "TRACKAUDIORATE", "TRACKESK", "TRACKCOM1 .. TRACKCOM4", "TRACKCOLORS", "NEWRADIO",
                          "NEWGROUP", "NOEMERGENCY", "TRACKDIGITAL", "FILTERLOG", "TYPE2LURK", "TRACKEVENTS",
                          "TRACKMQTT=", "TRACKMQTTTOPIC", "TRACKMQTTUSER", "TRACKMQTTPASSWORD", "TRACKWEB",
                          "TRACKSCREEN", "TRACKRECORD=", "TRACKRECORDRATE", "TRACKVOICEAUDIO"})
    EXPECT_NE(out.find(key), std::string::npos) << key;
  // A line of 80 or more wraps on the 80-column screen the text is shown on.
  std::istringstream lines(out.substr(out.find('\n', 1) + 1));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t more = line.rfind("when ready...");
    const std::string shown = more == std::string::npos ? line : line.substr(more + 13);
    EXPECT_LT(shown.size(), 80u) << shown;
  }
  std::vector<std::size_t> rows = pageRows(out);
  ASSERT_EQ(rows.size(), 4u);
  for (std::size_t page = 1; page < rows.size(); ++page) EXPECT_LE(rows[page], rows[0]) << "page " << page + 1;
}

}  // namespace
}  // namespace zembrix
