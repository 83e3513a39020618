// A window of whole 80-column lines that keeps the newest log lines of the
// followed system, drops repeats of what is still shown, and scrolls in the
// direction its owner says.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace zembrix {

class scrlog {
 public:
  static constexpr int lineWidth = 80;
  // Characters before this one hold the time of day and are not compared.
  static constexpr int compareFrom = 8;
  static constexpr int minRows = 2;
  static constexpr int maxRows = 40;
  // rowCount + firstRow must stay below this.
  static constexpr int rowLimit = 48;
  // autosize refuses to leave fewer rows than this.
  static constexpr int minAutosizeRows = 5;

  // Asked at every redraw, as the operator can turn the order while the window
  // is up; without one the newest line is at the top.
  using NewestAtBottom = std::function<bool()>;

  // Fatal on bad sizes. Draws the rule above the window and the (blank) window.
  scrlog(int rowCount, std::uint16_t firstRow, NewestAtBottom newestAtBottom = {});
  virtual ~scrlog();
  scrlog(const scrlog&) = delete;
  scrlog& operator=(const scrlog&) = delete;

  // Returns whether the line was added: a line whose characters after the time
  // equal those of a line in the window is dropped.
  bool addLine(std::string_view text);
  void redraw() const;
  void resize(int rowCount, std::uint16_t firstRow);
  // Places the window right below a table of that many channels, down to row 40.
  void autosize(int channelCount);

  int rowCount() const { return rowCount_; }
  std::uint16_t firstRow() const { return firstRow_; }
  // Line 0 is the newest; 80 characters, not terminated.
  std::string_view line(int index) const;

 private:
  static void checkSize(int rowCount, std::uint16_t firstRow);
  char* lineAt(int index) const { return lines_.get() + static_cast<std::size_t>(index) * lineWidth; }
  void drawRule() const;

  int rowCount_;
  std::uint16_t firstRow_;
  std::unique_ptr<char[]> lines_;
  NewestAtBottom newestAtBottom_;
};

}  // namespace zembrix
