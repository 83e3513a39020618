#include "platform/devices/headless_screen.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/common/screen_map.h"

namespace zembrix {
namespace {

std::string trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// A screen row as one line of a log: no leading blanks, and the gaps that
// place its fields in their columns shortened to two blanks.
std::string asLine(const std::string& row) {
  std::string line;
  int blanks = 0;
  for (char c : trimmed(row)) {
    blanks = c == ' ' ? blanks + 1 : 0;
    if ((c == ' ' && line.empty()) || blanks > 2) continue;
    line += c;
  }
  return line;
}

// Blanks the columns [first, last] (1-based) of a row's text.
void blank(std::string& text, int first, int last) {
  for (int column = first; column <= last && column <= static_cast<int>(text.size()); ++column)
    text[column - 1] = ' ';
}

// What of a row counts as a change: row 1 without its spinner, sync
// indicator and quality figure (they move with every refresh), row 2
// without the unsaved mark and the data-lost count.
std::string changeKey(int row, std::string text) {
  if (row == layout::statusRow) {
    blank(text, layout::spinnerColumn, layout::syncIndicatorColumn);
    blank(text, layout::qualityFigureColumn, layout::qualityFigureColumn + 4);
  } else if (row == layout::systemRow) {
    blank(text, layout::unsavedMarkColumn, layout::unsavedMarkColumn);
    blank(text, layout::dataLostColumn, TextScreen::columns);
  }
  return trimmed(text);
}

void writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;  // a journal that went away loses the line, never the tracker
    done += static_cast<std::size_t>(wrote);
  }
}

}  // namespace

std::string lineTimeStamp(std::int64_t unixMs) {
  std::time_t seconds = static_cast<std::time_t>(unixMs / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S ", &local);
  return text;
}

HeadlessScreen::HeadlessScreen(std::function<std::int64_t()> unixMs, int outputFd)
    : unixMs_(std::move(unixMs)),
      outputFd_(outputFd),
      watched_{{{layout::statusRow, {}}, {layout::systemRow, {}}, {layout::responseRow, {}}}} {}

void HeadlessScreen::render(const TextScreen& screen) {
  if (screen.rows() < layout::screenRows) return;
  for (WatchedRow& watched : watched_) follow(screen, watched);
}

void HeadlessScreen::follow(const TextScreen& screen, WatchedRow& watched) {
  std::string text = screen.rowText(watched.row);
  std::string key = changeKey(watched.row, text);
  if (key == watched.lastKey) return;
  watched.lastKey = key;
  // A cleared bottom row is no news.
  if (!key.empty()) writeLine(asLine(text));
}

void HeadlessScreen::writeLine(const std::string& text) { writeAll(outputFd_, lineTimeStamp(unixMs_()) + text + "\n"); }

}  // namespace zembrix
