// Files for ID database tests: a fresh temporary folder per test, whole-file
// reads and writes, and the operator's view of a fatal stop.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "doubles/fake_console.h"

namespace zembrix::testing {

class IdsTempDir {
 public:
  IdsTempDir() {
    static std::atomic<int> serial{0};
    path_ = std::filesystem::temp_directory_path() /
            ("zembrix-ids-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~IdsTempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  IdsTempDir(const IdsTempDir&) = delete;
  IdsTempDir& operator=(const IdsTempDir&) = delete;

  std::string file(const std::string& name) const { return (path_ / name).string(); }
  std::string folder() const { return path_.string(); }

  std::string write(const std::string& name, const std::string& content) const {
    std::ofstream(file(name), std::ios::binary) << content;
    return file(name);
  }

  std::string read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  bool exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }

 private:
  std::filesystem::path path_;
};

// What the operator sees of a fatal stop, as fatal words it.
inline std::string fatalScreenText(const std::string& message) {
  return "\r\n" + message + "!\r\nhit return...\r\n";
}

// Runs `action`, which must stop the program through fatal with exit code 1;
// returns what was written to the console.
template <class Action>
std::string outputOfFatal(Action&& action) {
  FakeConsole console;
  try {
    action();
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.code, 1);
    return console.output();
  }
  ADD_FAILURE() << "the program did not stop";
  return console.output();
}

}  // namespace zembrix::testing
