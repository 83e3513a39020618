#include "platform/pc/text_screen.h"

#include <algorithm>

namespace zembrix {

int TextScreen::setVideoMode(int rows) {
  int obtained = backend_ ? backend_->setRows(rows) : std::min(rows, maxRows);
  if (obtained < 0) return obtained;
  rows_ = std::clamp(obtained, 1, maxRows);
  // Asking for the 25-row mode at exit hands the terminal back.
  active_ = rows > 25;
  row_ = column_ = 1;
  changed_ = true;
  return obtained;
}

void TextScreen::clear() {
  for (auto& line : cells_) line.fill(ScreenCell{' ', colour_});
  row_ = column_ = 1;
  changed_ = true;
}

void TextScreen::setTextPosition(int row, int column) {
  int newRow = std::clamp(row, 1, maxRows);
  int newColumn = std::clamp(column, 1, columns + 1);
  // The cursor is shown at the text position, so moving it is a change.
  changed_ = changed_ || newRow != row_ || newColumn != column_;
  row_ = newRow;
  column_ = newColumn;
}

// Ordinary characters that fit in the row are copied as one run, without the
// per-character checks of put: the screen grid is on the path of every
// decoded message, and the detail log redraws its whole window for each line.
void TextScreen::writeText(std::string_view text) {
  std::size_t next = 0;
  while (next < text.size()) {
    const std::size_t room = column_ <= columns ? static_cast<std::size_t>(columns + 1 - column_) : 0;
    std::size_t run = 0;
    while (run < room && next + run < text.size() && text[next + run] != '\r' && text[next + run] != '\n') ++run;
    if (run == 0) {
      put(text[next++]);
      continue;
    }
    ScreenCell* cells = &cells_[row_ - 1][column_ - 1];
    const std::uint8_t colour = colour_;
    for (std::size_t i = 0; i < run; ++i) cells[i] = ScreenCell{text[next + i], colour};
    column_ += static_cast<int>(run);
    next += run;
    changed_ = true;
  }
}

void TextScreen::put(char c) {
  if (c == '\r') {
    column_ = 1;
    changed_ = true;
    return;
  }
  if (c == '\n') {
    row_ = std::min(row_ + 1, rows_);
    changed_ = true;
    return;
  }
  if (column_ > columns) {
    if (!wrap_) return;
    column_ = 1;
    row_ = std::min(row_ + 1, rows_);
  }
  cells_[row_ - 1][column_ - 1] = ScreenCell{c, colour_};
  ++column_;
  changed_ = true;
}

const ScreenCell& TextScreen::cell(int row, int column) const {
  return cells_[std::clamp(row, 1, maxRows) - 1][std::clamp(column, 1, columns) - 1];
}

std::string TextScreen::rowText(int row) const {
  std::string text;
  for (const ScreenCell& c : cells_[std::clamp(row, 1, maxRows) - 1]) text += c.character;
  return text;
}

void TextScreen::present() {
  if (!backend_ || !active_) return;
  if (!changed_ && !backend_->pictureLost()) return;
  backend_->render(*this);
  changed_ = false;
}

TextScreen& screen() {
  static TextScreen programScreen;
  return programScreen;
}

}  // namespace zembrix
