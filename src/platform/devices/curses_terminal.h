// The text screen and the keyboard on a real terminal, through ncurses. One
// object owns one terminal session: setRows(43) takes the terminal, render()
// shows the grid, the keyboard reads from the same session, and setRows(25)
// hands the terminal back as it was found.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <span>
#include <string>
#include <vector>

#include "platform/pc/keyboard.h"
#include "platform/pc/text_screen.h"

// ncurses' session type; its header stays out of ours because its macros would
// clash with ordinary names (clear, move, refresh) of every file including us.
struct screen;

namespace zembrix {

// How one cell of the grid looks on a curses terminal.
struct CellLook {
  short foreground = 0;  // curses colour number
  short background = 0;  // curses colour number
  bool bold = false;     // stands in for the bright colours on 8-colour terminals
  bool blink = false;
  bool operator==(const CellLook&) const = default;
};

// The look of a text attribute (0..15 colour, 16..31 blinking) over the screen's
// background colour on a terminal offering `terminalColours` colours (16, 8, or
// 0 for a monochrome terminal).
CellLook cellLook(std::uint8_t attribute, std::uint8_t background, int terminalColours);

// The curses colour number of a PC text colour 0..15 (bright forms need 16 colours).
short cursesColourOfPc(int pcColour);

// The PC key codes one curses key stands for: none, one character code, or 0
// followed by a scan code. Ctrl-L is none: it asks for the screen again.
struct PcKeyCodes {
  int count = 0;
  std::array<int, 2> codes{};
  bool operator==(const PcKeyCodes&) const = default;
};
PcKeyCodes pcKeyCodes(int cursesKey);

// What the first keys read from curses stand for. curses turns the sequences
// the terminal description knows into one key; anything else starting with
// Esc arrives byte by byte: Alt with a key (Esc, then the key), another
// terminal's function key (Esc [ ... or Esc O ...). Such a sequence is taken
// whole and dropped. `length` 0: the keys may be the start of a sequence
// whose rest is still on its way; once `waitOver`, nothing more is coming.
struct TerminalKey {
  int length = 0;  // keys taken
  int key = -1;    // the curses key they stand for; -1 when dropped
  bool operator==(const TerminalKey&) const = default;
};
TerminalKey firstTerminalKey(std::span<const int> cursesKeys, bool waitOver);

// curs_set visibility for a PC cursor shape: 0 hidden, 1 normal, 2 block.
int cursorVisibility(std::uint16_t shape);

// Rows of a mode asked for with `requested` rows on a terminal of the given
// size. A terminal narrower than the grid never reports the full mode.
int rowsObtained(int requested, int terminalLines, int terminalColumns);

class CursesTerminal : public ScreenBackend, public Keyboard {
 public:
  // The process's own terminal: standard input and output, type from TERM.
  CursesTerminal();
  // A terminal on the given descriptors, which stay the caller's. An empty
  // type means the TERM of the environment.
  CursesTerminal(int inputFd, int outputFd, std::string terminalType = {});
  ~CursesTerminal() override;
  CursesTerminal(const CursesTerminal&) = delete;
  CursesTerminal& operator=(const CursesTerminal&) = delete;

  // More than 25 rows takes the terminal; 25 or fewer hands it back.
  int setRows(int requested) override;
  void render(const TextScreen& screen) override;
  // A new terminal size, or Ctrl-L, loses the picture: the next render
  // clears the terminal and shows every cell again.
  bool pictureLost() override;

  bool keyWaiting() override;
  int readKey() override;
  int readyDescriptor() const override { return inputFd_; }

  // The PC speaker's stand-in.
  void bell();

  bool active() const { return session_ != nullptr; }
  // Whether both descriptors are a terminal at all.
  bool hasTerminal() const;

 private:
  using Grid = std::array<std::array<ScreenCell, TextScreen::columns>, TextScreen::maxRows>;

  bool open();
  bool openStreams();
  void closeStreams();
  void configureSession();
  void release();
  void makeCurrent() const;
  void prepareColours(std::uint8_t background);
  void drawCell(int row, int column, const ScreenCell& cell, std::uint8_t background);
  void showCursor(const TextScreen& screen);
  void followTerminalSize();
  void repaintAll();
  void fetchKeys();
  void takeKeys(bool waitOver);
  bool restArrives();
  void noteHangUp();

  int inputFd_;
  int outputFd_;
  std::string terminalType_;
  std::FILE* input_ = nullptr;
  std::FILE* output_ = nullptr;
  ::screen* session_ = nullptr;
  int colours_ = 0;
  int pairsBackground_ = -1;  // the background the colour pairs were made for
  Grid shown_{};
  bool shownValid_ = false;
  int knownLines_ = 0;  // the terminal's size when last looked up
  int knownColumns_ = 0;
  int shownVisibility_ = -1;
  std::vector<int> unparsed_;  // read from curses, not yet known to be a whole key
  std::deque<int> pendingKeys_;
  bool cursesMayHoldKeys_ = true;
  bool hungUp_ = false;
};

}  // namespace zembrix
