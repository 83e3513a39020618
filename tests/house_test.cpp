// The direction of the house: which folder's files may include which other
// folders, held against every #include "folder/..." line of the program, the
// tools, the benches and the fuzzers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path sourceRoot = ZEMBRIX_SOURCE_DIR;

struct Row {
  const char* folder;
  // Space-separated; "platform" stands for each of its four folders.
  const char* mayInclude;
};

// Arrows point down: a row names only folders of the rows above it.
const Row houseRules[] = {
    {"platform/common", ""},
    {"platform/pc", "platform/common"},
    {"platform/devices", "platform/common platform/pc"},
    {"platform/net", "platform/common"},
    {"serial", "platform"},
    {"synth", "platform"},
    {"iq", "platform"},
    {"decode", "platform serial"},
    {"ids", "platform"},
    {"scanner", "platform serial"},
    {"display", "platform"},
    {"events", "platform decode"},
    {"history", "platform decode ids events"},
    {"system", "platform serial decode ids scanner display events"},
    {"record", "platform iq decode ids events system"},
    {"upload", "platform record"},
    {"ui", "platform serial decode ids scanner display events history system record"},
    {"pipeline", "platform serial iq decode ids scanner display events history system record upload"},
    {"frame", "platform serial iq decode ids scanner display events history system record upload ui pipeline"},
    {"main", "frame"},
    {"tools", "platform serial iq decode ids scanner display events history system record upload ui pipeline synth"},
    {"bench", "platform serial iq decode ids scanner display events history system record upload ui pipeline synth doubles"},
    {"fuzz", "platform serial iq decode ids scanner display events history system record upload ui pipeline synth doubles"},
};

const char* const scannedRoots[] = {"src", "tools", "bench", "fuzz"};

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> found;
  for (std::string word; in >> word;) found.push_back(word);
  return found;
}

std::map<std::string, std::set<std::string>> allowedIncludes() {
  std::map<std::string, std::set<std::string>> allowed;
  for (const Row& row : houseRules) {
    std::set<std::string>& folders = allowed[row.folder];
    for (const std::string& word : words(row.mayInclude)) {
      if (word == "platform") {
        for (const char* part : {"common", "pc", "devices", "net"}) folders.insert("platform/" + std::string(part));
      } else {
        folders.insert(word);
      }
    }
  }
  return allowed;
}

std::vector<std::string> parts(const fs::path& path) {
  std::vector<std::string> found;
  for (const fs::path& part : path) found.push_back(part.string());
  return found;
}

// src/system/trunk_sys.cpp -> "system"; src/platform/pc/machine.h -> "platform/pc";
// src/main.cpp -> "main"; tools/x.cpp -> "tools".
std::string folderOfFile(const fs::path& relative) {
  std::vector<std::string> p = parts(relative);
  if (p[0] != "src") return p[0];
  if (p.size() == 2) return "main";
  if (p[1] == "platform" && p.size() > 3) return "platform/" + p[2];
  return p[1];
}

// "" for an include beside the file.
std::string folderOfInclude(const std::string& included) {
  std::vector<std::string> p = parts(included);
  if (p.size() < 2) return "";
  if (p[0] == "platform" && p.size() > 2) return "platform/" + p[1];
  return p[0];
}

struct Include {
  fs::path file;  // relative to the source root
  int line;
  std::string included;
};

std::vector<fs::path> sourceFiles() {
  std::vector<fs::path> files;
  for (const char* root : scannedRoots) {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(sourceRoot / root)) {
      const std::string extension = entry.path().extension().string();
      if (entry.is_regular_file() && (extension == ".h" || extension == ".cpp"))
        files.push_back(fs::relative(entry.path(), sourceRoot));
    }
  }
  return files;
}

std::vector<Include> quotedIncludes() {
  static const std::regex includeLine(R"(^\s*#\s*include\s*"([^"]+)\")");
  std::vector<Include> found;
  for (const fs::path& file : sourceFiles()) {
    std::ifstream in(sourceRoot / file);
    std::string text;
    for (int line = 1; std::getline(in, text); ++line) {
      std::smatch match;
      if (std::regex_search(text, match, includeLine)) found.push_back({file, line, match[1]});
    }
  }
  return found;
}

TEST(HouseTest, EveryIncludeGoesDownTheHouse) {
  const std::map<std::string, std::set<std::string>> allowed = allowedIncludes();
  const std::vector<Include> includes = quotedIncludes();
  ASSERT_GT(includes.size(), 400u) << "the sources were not found under " << sourceRoot;
  for (const Include& include : includes) {
    const std::string from = folderOfFile(include.file);
    const std::string to = folderOfInclude(include.included);
    auto row = allowed.find(from);
    ASSERT_NE(row, allowed.end()) << "the folder of " << include.file.string() << " (" << from
                                  << ") has no row in the house rules";
    if (to.empty() || to == from) continue;
    EXPECT_TRUE(row->second.count(to)) << include.file.string() << ":" << include.line << " includes "
                                       << include.included << ", but " << from << " may not include " << to;
  }
}

// Each row names only folders of rows above it, so no two folders can end up
// including each other. The benches' and fuzzers' shared fakes are the tests' own.
TEST(HouseTest, RulesPointOneWay) {
  const std::map<std::string, std::set<std::string>> allowed = allowedIncludes();
  std::set<std::string> above = {"doubles"};
  for (const Row& row : houseRules) {
    for (const std::string& folder : allowed.at(row.folder))
      EXPECT_TRUE(above.count(folder)) << row.folder << " may include " << folder << ", which is not above it";
    above.insert(row.folder);
  }
}

// The header a quoted include names: beside the file, or from the top of src/.
fs::path resolve(const Include& include) {
  fs::path beside = include.file.parent_path() / include.included;
  if (fs::exists(sourceRoot / beside)) return beside;
  fs::path fromSrc = fs::path("src") / include.included;
  if (fs::exists(sourceRoot / fromSrc)) return fromSrc;
  return {};
}

class CircleFinder {
 public:
  explicit CircleFinder(const std::vector<Include>& includes) {
    for (const Include& include : includes) {
      fs::path target = resolve(include);
      if (!target.empty()) edges_[include.file.string()].push_back(target.string());
    }
  }

  // A file that leads back to itself through its includes, as the chain of files; empty when none does.
  std::vector<std::string> find() {
    for (const auto& [file, targets] : edges_) {
      if (visit(file)) return path_;
    }
    return {};
  }

 private:
  bool visit(const std::string& file) {
    if (done_.count(file)) return false;
    for (std::size_t i = 0; i < path_.size(); ++i) {
      if (path_[i] == file) {
        path_.erase(path_.begin(), path_.begin() + static_cast<std::ptrdiff_t>(i));
        path_.push_back(file);
        return true;
      }
    }
    path_.push_back(file);
    for (const std::string& target : edges_[file]) {
      if (visit(target)) return true;
    }
    path_.pop_back();
    done_.insert(file);
    return false;
  }

  std::map<std::string, std::vector<std::string>> edges_;
  std::set<std::string> done_;
  std::vector<std::string> path_;
};

TEST(HouseTest, NoFileIncludesItselfThroughOthers) {
  std::vector<std::string> circle = CircleFinder(quotedIncludes()).find();
  std::string shown;
  for (const std::string& file : circle) shown += (shown.empty() ? "" : " -> ") + file;
  EXPECT_TRUE(circle.empty()) << shown;
}

}  // namespace
