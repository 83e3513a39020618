// Merges a talkgroup or radio list (CSV) into a system's ID files, or writes
// the files' records as such a list.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ids/afs.h"
#include "ids/desig_list.h"
#include "ids/list_import.h"
#include "platform/common/files.h"
#include "platform/common/safe_file.h"
#include "platform/pc/fatal.h"
#include "system/disposition_table.h"

namespace {

using namespace zembrix;

constexpr const char* usageText =
    "usage: zembrix-import --system DIR --site ID [--radios|--groups] [--overwrite] [--colours FILE] LIST.csv\n"
    "       zembrix-import --system DIR --site ID [--radios] --export [FILE.csv]\n"
    "  --system DIR  the folder of the site's ID files\n"
    "  --site ID     the site's ID in hexadecimal (0005): its files are DIR/0005Grp.txt, DIR/0005Ids.txt\n"
    "  LIST.csv      a talkgroup list (RadioReference, trunk-recorder, other EDACS decoders) or a\n"
    "                radio list (ID and alias); which one the header tells, --radios or --groups says\n"
    "  --overwrite   the list's titles, priorities and colours replace those the files have\n"
    "  --colours FILE  the table of category words and colours (default DIR/ImportColours.txt,\n"
    "                written with the built-in table when missing)\n"
    "  --export      the groups (--radios: the radios) as CSV to FILE or standard output\n";

[[noreturn]] void usage(const char* problem) {
  if (problem) std::fprintf(stderr, "zembrix-import: %s\n", problem);
  std::fputs(usageText, stderr);
  std::exit(2);
}

struct ToolOptions {
  std::string folder;
  std::string site;
  std::optional<ListKind> kind;
  bool overwrite = false;
  bool exporting = false;
  std::string colours;
  std::string file;
};

std::optional<std::string> siteText(std::string_view text) {
  if (text.empty() || text.size() > 4) return std::nullopt;
  unsigned long id = 0;
  char* end = nullptr;
  std::string digits(text);
  id = std::strtoul(digits.c_str(), &end, 16);
  if (*end != '\0') return std::nullopt;
  char name[8];
  std::snprintf(name, sizeof name, "%.4lx", id);
  return std::string(name);
}

ToolOptions parseArguments(int argc, char** argv) {
  ToolOptions tool;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto value = [&]() -> std::string_view {
      if (i + 1 >= argc) usage("an option lacks its value");
      return argv[++i];
    };
    if (arg == "--system") {
      tool.folder = std::string(value());
      if (!std::filesystem::is_directory(tool.folder)) usage("--system names a folder that exists");
    } else if (arg == "--site") {
      std::optional<std::string> site = siteText(value());
      if (!site) usage("--site is the site's ID, one to four hexadecimal digits");
      tool.site = *site;
    } else if (arg == "--radios") {
      tool.kind = ListKind::radios;
    } else if (arg == "--groups") {
      tool.kind = ListKind::groups;
    } else if (arg == "--overwrite") {
      tool.overwrite = true;
    } else if (arg == "--export") {
      tool.exporting = true;
    } else if (arg == "--colours") {
      tool.colours = std::string(value());
    } else if (arg == "-h" || arg == "--help") {
      usage(nullptr);
    } else if (arg.size() > 1 && arg[0] == '-') {
      usage("unknown option");
    } else if (tool.file.empty()) {
      tool.file = std::string(arg);
    } else {
      usage("only one list");
    }
  }
  if (tool.folder.empty() || tool.site.empty()) usage("--system and --site are needed");
  if (!tool.exporting && tool.file.empty()) usage("no list to import");
  if (tool.colours.empty()) tool.colours = tool.folder + "/ImportColours.txt";
  return tool;
}

std::string pathOf(const ToolOptions& tool, const char* suffix) { return tool.folder + "/" + tool.site + suffix; }

std::string listFile(const ToolOptions& tool, ListKind kind) {
  return pathOf(tool, kind == ListKind::radios ? "Ids.txt" : "Grp.txt");
}

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "zembrix-import: %s\n", message.c_str());
  std::exit(1);
}

std::string contentsOf(const std::string& fileName) {
  FileContents file = readWholeFile(fileName);
  if (!file.error.empty()) fail(fileName + ": " + file.error);
  if (!file.found) fail(fileName + ": no such file");
  return file.text;
}

// The ID titles' brackets are written in the site's own display format, so a
// merge changes no title it does not mean to.
void useTheSitesIdFormat(const ToolOptions& tool) {
  FileContents system = readWholeFile(pathOf(tool, "Sys.txt"));
  std::size_t line = system.text.find("DISPOSITION=");
  if (line == std::string::npos) return;
  std::string pairs = system.text.substr(line + 12, system.text.find('\n', line) - line - 12);
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
    if (pairs[i] == 'f') dispositionTable().setDisposition('f', pairs[i + 1]);
  }
}

std::vector<ColourRule> colourRules(const std::string& fileName) {
  FileContents file = readWholeFile(fileName);
  if (!file.error.empty()) fail(fileName + ": " + file.error);
  if (!file.found) {
    SafeFileWriter writer(fileName);
    if (writer.write(colourTableText(defaultColourRules())) && writer.commit())
      std::fprintf(stderr, "zembrix-import: wrote the colour table %s; edit it to choose other colours\n",
                   fileName.c_str());
    return defaultColourRules();
  }
  ColourTable table = readColourTable(file.text);
  for (const std::string& problem : table.problems) std::fprintf(stderr, "zembrix-import: %s %s\n", fileName.c_str(), problem.c_str());
  return table.rules;
}

std::unique_ptr<DesigList> openList(const std::string& fileName, ListKind kind) {
  if (kind == ListKind::radios) return std::make_unique<DesigList>(fileName);
  return std::make_unique<GroupDesigList>(fileName);
}

int exportTo(const ToolOptions& tool) {
  ListKind kind = tool.kind.value_or(ListKind::groups);
  std::string text = exportList(*openList(listFile(tool, kind), kind), kind);
  if (tool.file.empty() || tool.file == "-") {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  SafeFileWriter writer(tool.file);
  if (!writer.write(text) || !writer.commit()) fail(tool.file + ": cannot be written");
  return 0;
}

int importFrom(const ToolOptions& tool) {
  std::string csv = contentsOf(tool.file);
  ImportOptions options{tool.overwrite, tool.kind, colourRules(tool.colours)};
  ListKind kind = tool.kind.value_or(listKindOf(csv));
  std::string fileName = listFile(tool, kind);
  std::unique_ptr<DesigList> list = openList(fileName, kind);
  ImportReport report = importList(csv, *list, options);
  for (const std::string& problem : report.problems)
    std::fprintf(stderr, "zembrix-import: %s %s, skipped\n", tool.file.c_str(), problem.c_str());
  if (report.changed()) list->save(fileName);
  std::printf("%s: %d added, %d updated, %d unchanged, %d titles cut to %d characters, %d skipped\n",
              fileName.c_str(), report.added, report.updated, report.unchanged, report.cut,
              designation::maxTitleLength, report.skipped);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  reportFatalsAsTool("zembrix-import");
  const ToolOptions tool = parseArguments(argc, argv);
  if (const char* afs = std::getenv("TRACKAFS")) {
    std::optional<AfsSplit> split = parseAfsSplit(afs);
    if (!split) fail(afsSettingProblem);
    settings().afsSplit = *split;
  }
  useTheSitesIdFormat(tool);
  return tool.exporting ? exportTo(tool) : importFrom(tool);
}
