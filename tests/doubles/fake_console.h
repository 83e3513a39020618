// Console for tests: scripted standard input, captured standard output, and an
// exit that throws instead of ending the test process.
#pragma once

#include <string>
#include <string_view>

#include "platform/pc/console.h"

namespace zembrix::testing {

struct ProgramExit {
  int code;
};

class FakeConsole : public Console {
 public:
  explicit FakeConsole(std::string input = "\n") : input_(std::move(input)) { setConsole(this); }
  ~FakeConsole() override { setConsole(nullptr); }

  void write(std::string_view text) override { output_ += text; }
  void writeError(std::string_view text) override { errors_ += text; }
  int readChar() override {
    if (position_ >= input_.size()) return -1;
    ++charsRead_;
    return static_cast<unsigned char>(input_[position_++]);
  }
  [[noreturn]] void exitProgram(int code) override { throw ProgramExit{code}; }

  const std::string& output() const { return output_; }
  const std::string& errors() const { return errors_; }
  std::size_t charsRead() const { return charsRead_; }

 private:
  std::string input_;
  std::size_t position_ = 0;
  std::size_t charsRead_ = 0;
  std::string output_;
  std::string errors_;
};

}  // namespace zembrix::testing
