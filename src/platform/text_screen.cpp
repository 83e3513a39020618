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
  return obtained;
}

void TextScreen::clear() {
  for (auto& line : cells_) line.fill(ScreenCell{' ', colour_});
  row_ = column_ = 1;
}

void TextScreen::setTextPosition(int row, int column) {
  row_ = std::clamp(row, 1, maxRows);
  column_ = std::clamp(column, 1, columns + 1);
}

void TextScreen::writeText(std::string_view text) {
  for (char c : text) put(c);
}

void TextScreen::put(char c) {
  if (c == '\r') {
    column_ = 1;
    return;
  }
  if (c == '\n') {
    row_ = std::min(row_ + 1, rows_);
    return;
  }
  if (column_ > columns) {
    if (!wrap_) return;
    column_ = 1;
    row_ = std::min(row_ + 1, rows_);
  }
  cells_[row_ - 1][column_ - 1] = ScreenCell{c, colour_};
  ++column_;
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
  if (backend_ && active_) backend_->render(*this);
}

TextScreen& screen() {
  static TextScreen programScreen;
  return programScreen;
}

}  // namespace zembrix
