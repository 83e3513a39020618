// Writes the manual page of zembrix (roff) to standard output: its settings
// from the usage text the program itself shows, its keys from the Keys table
// of the README given as the argument, so neither can drift from the page.
#include <algorithm>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "pipeline/usage_text.h"

namespace {

std::string roffText(const std::string& line) {
  std::string text;
  for (char c : line) text += c == '\\' ? std::string("\\e") : std::string(1, c);
  if (!text.empty() && (text[0] == '.' || text[0] == '\'')) text.insert(0, "\\&");
  return text;
}

// Markdown's links and code marks, as plain text.
std::string plainText(std::string text) {
  text = std::regex_replace(text, std::regex(R"(\[([^\]]*)\]\([^)]*\))"), "$1");
  text.erase(std::remove(text.begin(), text.end(), '`'), text.end());
  return text;
}

std::vector<std::string> cellsOf(const std::string& row) {
  std::vector<std::string> cells;
  std::stringstream in(row.substr(1));
  for (std::string cell; std::getline(in, cell, '|');) {
    cell.erase(0, cell.find_first_not_of(' '));
    cell.erase(cell.find_last_not_of(' ') + 1);
    cells.push_back(cell);
  }
  return cells;
}

// The rows of the table under "## Keys": menu, key, what it does.
std::vector<std::vector<std::string>> keyRows(std::istream& readme) {
  std::vector<std::vector<std::string>> rows;
  bool inKeys = false;
  for (std::string line; std::getline(readme, line);) {
    if (line.rfind("## ", 0) == 0) inKeys = line == "## Keys";
    if (!inKeys || line.rfind("| ", 0) != 0) continue;
    std::vector<std::string> cells = cellsOf(line);
    if (cells.size() == 3 && cells[0] != "Menu") rows.push_back(cells);
  }
  return rows;
}

void writeSettings() {
  std::vector<std::string> pages = zembrix::usagePages("zembrix");
  std::cout << ".SH ENVIRONMENT\nEverything is set in the environment, or in the file TRACKENV names "
               "(NAME=value lines); with TRACKSCREEN=none it runs without a terminal.\n.PP\n.nf\n"
               ".ta 8n 16n 24n 32n 40n 48n 56n 64n 72n\n";
  int skipped = 0;
  for (const std::string& page : pages) {
    std::stringstream in(page);
    for (std::string line; std::getline(in, line);) {
      if (skipped < zembrix::usageHeadingLines) {
        ++skipped;
        continue;
      }
      std::cout << roffText(line) << '\n';
    }
  }
  std::cout << ".fi\n";
}

void writeKeys(const std::vector<std::vector<std::string>>& rows) {
  std::cout << ".SH KEYS\n";
  std::string menu;
  for (const std::vector<std::string>& row : rows) {
    if (row[0] != menu) {
      menu = row[0];
      std::cout << ".SS " << roffText(menu) << '\n';
    }
    std::cout << ".TP\n.B " << roffText(plainText(row[1])) << '\n' << roffText(plainText(row[2])) << '\n';
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: zembrix-manpage README.md\n";
    return 2;
  }
  std::ifstream readme(argv[1]);
  std::vector<std::vector<std::string>> keys = keyRows(readme);
  if (keys.empty()) {
    std::cerr << "zembrix-manpage: no Keys table in " << argv[1] << "\n";
    return 1;
  }
  std::cout << ".TH ZEMBRIX 1\n.SH NAME\nzembrix, zembrix48 \\- trunk tracker for EDACS trunked radio systems\n"
               ".SH SYNOPSIS\n.B zembrix\n.SH DESCRIPTION\n"
               "Zembrix times the data of a site's control channel, from a data slicer on a serial port or from "
               "discriminator audio, follows the site on a 43x80 text screen and tunes a second receiver to the "
               "most important call. zembrix48 is the same program at 4800 bit/s. It takes no arguments: any "
               "argument shows the settings below.\n";
  writeSettings();
  writeKeys(keys);
  std::cout << ".SH FILES\nEach system's files live in the working directory, named after the system's ID "
               "(0002Sys.txt, 0002Ids.txt, 0002Grp.txt, 0002Ptch.txt, 0002msg.txt, 0002Page.txt); the service "
               "keeps them in /var/lib/zembrix and reads its settings from /etc/zembrix/zembrix.env.\n"
               ".SH EXIT STATUS\n0 when quit (also on SIGTERM, SIGINT, SIGHUP), 1 for usage, a bad setting or a "
               "fatal condition, 33 for a bad line in the TRACKENV file.\n"
               ".SH SEE ALSO\n.BR zembrix-decode (1),\n.BR zembrix-synth (1),\n.BR systemctl (1),\n"
               ".BR journalctl (1)\n";
  return 0;
}
