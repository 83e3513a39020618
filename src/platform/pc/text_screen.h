// The 43x80 colour text screen as an in-memory grid of (character, attribute)
// cells. Rows and columns count from 1. A backend shows the grid on a terminal;
// without one the grid is all there is, which is what tests read.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zembrix {

struct ScreenCell {
  char character = ' ';
  std::uint8_t attribute = 7;  // 0..15 colour, 16..31 the blinking forms
  bool operator==(const ScreenCell&) const = default;
};

class TextScreen;

class ScreenBackend {
 public:
  virtual ~ScreenBackend() = default;
  // Asks for a text mode of the given rows; returns the rows obtained (fewer when
  // the terminal is too small) or -1 when no mode can be set at all.
  virtual int setRows(int requested) = 0;
  // Shows the grid, its cursor and background.
  virtual void render(const TextScreen& screen) = 0;
  // Whether the picture was lost (the terminal changed size, or the operator
  // asked for it again), so the grid is to be shown even when unchanged.
  virtual bool pictureLost() { return false; }
};

class TextScreen {
 public:
  static constexpr int columns = 80;
  static constexpr int maxRows = 43;
  static constexpr std::uint16_t hiddenCursor = 0x2000;
  static constexpr std::uint16_t normalCursor = 0x0707;

  explicit TextScreen(ScreenBackend* backend = nullptr) : backend_(backend) {}

  void attachBackend(ScreenBackend* backend) { backend_ = backend; }
  bool hasBackend() const { return backend_ != nullptr; }

  // Returns the rows obtained, or -1 when the mode cannot be set.
  int setVideoMode(int rows);
  int rows() const { return rows_; }
  bool active() const { return active_; }

  void setCursorShape(std::uint16_t shape) {
    cursorShape_ = shape;
    changed_ = true;
  }
  std::uint16_t cursorShape() const { return cursorShape_; }
  void setWrap(bool on) { wrap_ = on; }
  bool wrap() const { return wrap_; }
  void setBackground(std::uint8_t colour) {
    background_ = colour;
    changed_ = true;
  }
  std::uint8_t background() const { return background_; }

  void clear();
  void setTextPosition(int row, int column);
  int row() const { return row_; }
  int column() const { return column_; }
  void setTextColour(std::uint8_t attribute) { colour_ = attribute; }
  std::uint8_t textColour() const { return colour_; }

  // "\r" returns to column 1 and "\n" moves one row down, as on the console.
  void writeText(std::string_view text);
  void writeChars(const char* text, int count) { writeText(std::string_view(text, count)); }

  const ScreenCell& cell(int row, int column) const;
  std::string rowText(int row) const;

  // Hands what changed to the backend; nothing when nothing changed and the
  // backend still shows it all.
  void present();

 private:
  void put(char c);

  ScreenBackend* backend_;
  std::array<std::array<ScreenCell, columns>, maxRows> cells_{};
  int rows_ = 25;
  bool active_ = false;
  std::uint16_t cursorShape_ = normalCursor;
  bool wrap_ = true;
  std::uint8_t background_ = 0;
  std::uint8_t colour_ = 7;
  int row_ = 1;
  int column_ = 1;
  bool changed_ = true;  // since the last present()
};

// The program's screen.
TextScreen& screen();

}  // namespace zembrix
