#include "platform/text_screen.h"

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

void TextScreen::writeText(std::string_view text) {
  for (char c : text) put(c);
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
  if (!changed_ || !backend_ || !active_) return;
  backend_->render(*this);
  changed_ = false;
}

TextScreen& screen() {
  static TextScreen programScreen;
  return programScreen;
}

}  // namespace zembrix
