#include "platform/devices/curses_terminal.h"

#include <poll.h>
#include <sys/ioctl.h>

#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#define NCURSES_NOMACROS
#include <curses.h>

namespace zembrix {

namespace {

// Long enough for an arrow key's sequence to arrive in pieces over a network,
// short enough that a lone Esc still feels immediate.
constexpr int escapeDelayMs = 100;

// PC colour order: black, blue, green, cyan, red, magenta, brown, light grey.
constexpr std::array<short, 8> cursesColourOfDim{
    COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN, COLOR_RED, COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

struct ExtendedKey {
  int cursesKey;
  int scanCode;
};

constexpr std::array extendedKeys{
    ExtendedKey{KEY_UP, scanCode::up},       ExtendedKey{KEY_DOWN, scanCode::down},
    ExtendedKey{KEY_LEFT, scanCode::left},   ExtendedKey{KEY_RIGHT, scanCode::right},
    ExtendedKey{KEY_HOME, scanCode::home},   ExtendedKey{KEY_END, scanCode::end},
    ExtendedKey{KEY_IC, scanCode::insert},   ExtendedKey{KEY_DC, scanCode::del},
    ExtendedKey{KEY_PPAGE, 73},              ExtendedKey{KEY_NPAGE, 81},
    ExtendedKey{KEY_BTAB, 15},               ExtendedKey{KEY_F(1), 59},
    ExtendedKey{KEY_F(2), 60},               ExtendedKey{KEY_F(3), 61},
    ExtendedKey{KEY_F(4), 62},               ExtendedKey{KEY_F(5), 63},
    ExtendedKey{KEY_F(6), 64},               ExtendedKey{KEY_F(7), 65},
    ExtendedKey{KEY_F(8), 66},               ExtendedKey{KEY_F(9), 67},
    ExtendedKey{KEY_F(10), 68},
};

// Keys a terminal sends differently from a PC keyboard.
struct TranslatedKey {
  int cursesKey;
  int pcCode;
};

constexpr std::array translatedKeys{
    TranslatedKey{'\n', 13},         TranslatedKey{KEY_ENTER, 13},
    TranslatedKey{KEY_BACKSPACE, 8}, TranslatedKey{127, 8},
};

constexpr std::uint16_t cursorHiddenBit = 0x2000;
constexpr int firstExtendedCode = 256;

constexpr int escapeKey = 27;
// Ctrl-L, which asks a full-screen program for its picture again; no menu
// gives the code a meaning.
constexpr int redrawKey = 12;
// Longer than any key's sequence: a run of parameters without an end is cut here.
constexpr std::size_t longestSequence = 32;

bool terminalDescribed(const char* type, int fd);

chtype displayCharacter(char character) {
  auto code = static_cast<unsigned char>(character);
  return code >= 0x20 && code < 0x7F ? code : '?';
}

}  // namespace

short cursesColourOfPc(int pcColour) {
  int colour = pcColour & 15;
  return static_cast<short>(cursesColourOfDim[colour & 7] + (colour & 8));
}

CellLook cellLook(std::uint8_t attribute, std::uint8_t background, int terminalColours) {
  int colour = attribute & 15;
  // With blinking text the PC has only the dim colours as backgrounds.
  int backgroundColour = background & 7;
  CellLook look;
  look.blink = (attribute & 16) != 0;
  if (terminalColours >= 16) {
    look.foreground = cursesColourOfPc(colour);
    look.background = cursesColourOfPc(backgroundColour);
    return look;
  }
  look.bold = colour >= 8;
  if (terminalColours >= 8) {
    look.foreground = cursesColourOfPc(colour & 7);
    look.background = cursesColourOfPc(backgroundColour);
  }
  return look;
}

PcKeyCodes pcKeyCodes(int cursesKey) {
  if (cursesKey == redrawKey) return PcKeyCodes{};
  for (const ExtendedKey& key : extendedKeys)
    if (key.cursesKey == cursesKey) return PcKeyCodes{2, {0, key.scanCode}};
  for (const TranslatedKey& key : translatedKeys)
    if (key.cursesKey == cursesKey) return PcKeyCodes{1, {key.pcCode, 0}};
  if (cursesKey >= 0 && cursesKey < firstExtendedCode) return PcKeyCodes{1, {cursesKey, 0}};
  return PcKeyCodes{};
}

namespace {

bool isParameterOrIntermediate(int key) { return key >= 0x20 && key <= 0x3F; }
bool isFinalByte(int key) { return key >= 0x40 && key <= 0x7E; }

// Esc [ or Esc O, parameter and intermediate bytes, one final byte. The Linux
// console's F1 to F5 are Esc [ [ and a letter.
TerminalKey controlSequence(std::span<const int> keys, bool waitOver) {
  std::size_t at = keys.size() > 2 && keys[1] == '[' && keys[2] == '[' ? 3 : 2;
  for (; at < keys.size() && at < longestSequence; ++at) {
    if (isFinalByte(keys[at])) return {static_cast<int>(at) + 1, -1};
    if (!isParameterOrIntermediate(keys[at])) return {static_cast<int>(at), -1};
  }
  if (waitOver || at >= longestSequence) return {static_cast<int>(at), -1};
  return {};
}

// Esc before a sequence is Alt with that key; two Escs alone are Esc twice.
TerminalKey afterTwoEscapes(std::span<const int> keys, bool waitOver) {
  if (keys.size() == 2) return waitOver ? TerminalKey{1, escapeKey} : TerminalKey{};
  if (keys[2] != '[' && keys[2] != 'O') return {1, escapeKey};
  TerminalKey rest = controlSequence(keys.subspan(1), waitOver);
  return rest.length == 0 ? rest : TerminalKey{rest.length + 1, -1};
}

}  // namespace

TerminalKey firstTerminalKey(std::span<const int> keys, bool waitOver) {
  if (keys.empty()) return {};
  if (keys[0] != escapeKey) return {1, keys[0]};
  if (keys.size() == 1) return waitOver ? TerminalKey{1, escapeKey} : TerminalKey{};
  if (keys[1] == '[' || keys[1] == 'O') return controlSequence(keys, waitOver);
  if (keys[1] == escapeKey) return afterTwoEscapes(keys, waitOver);
  return {2, -1};  // Alt with a key
}

int cursorVisibility(std::uint16_t shape) {
  if (shape & cursorHiddenBit) return 0;
  int startLine = (shape >> 8) & 0x1F;
  return startLine == 0 ? 2 : 1;
}

int rowsObtained(int requested, int terminalLines, int terminalColumns) {
  int rows = std::min({requested, terminalLines, TextScreen::maxRows});
  if (terminalColumns < TextScreen::columns) rows = std::min(rows, requested - 1);
  return std::max(rows, 0);
}

CursesTerminal::CursesTerminal() : CursesTerminal(STDIN_FILENO, STDOUT_FILENO) {}

CursesTerminal::CursesTerminal(int inputFd, int outputFd, std::string terminalType)
    : inputFd_(inputFd), outputFd_(outputFd), terminalType_(std::move(terminalType)) {}

CursesTerminal::~CursesTerminal() { release(); }

bool CursesTerminal::hasTerminal() const { return isatty(inputFd_) && isatty(outputFd_); }

int CursesTerminal::setRows(int requested) {
  if (requested <= 25) {
    release();
    return requested;
  }
  if (!session_ && !open()) return -1;
  makeCurrent();
  return rowsObtained(requested, getmaxy(stdscr), getmaxx(stdscr));
}

bool CursesTerminal::open() {
  const char* type = terminalType_.empty() ? std::getenv("TERM") : terminalType_.c_str();
  if (type == nullptr || *type == '\0') return false;
  if (!isatty(inputFd_) || !isatty(outputFd_)) return false;
  if (!terminalDescribed(type, outputFd_) || !openStreams()) return false;
  // The window's real size counts, not LINES and COLUMNS left in the environment.
  use_tioctl(TRUE);
  session_ = newterm(type, output_, input_);
  if (session_ == nullptr) {
    closeStreams();
    return false;
  }
  configureSession();
  return true;
}

// Own copies of the descriptors, so closing the streams leaves the caller's open.
bool CursesTerminal::openStreams() {
  int input = dup(inputFd_);
  int output = dup(outputFd_);
  input_ = input >= 0 ? fdopen(input, "r") : nullptr;
  output_ = output >= 0 ? fdopen(output, "w") : nullptr;
  if (input_ != nullptr && output_ != nullptr) return true;
  if (input_ == nullptr && input >= 0) ::close(input);
  if (output_ == nullptr && output >= 0) ::close(output);
  closeStreams();
  return false;
}

void CursesTerminal::closeStreams() {
  if (input_ != nullptr) std::fclose(input_);
  if (output_ != nullptr) std::fclose(output_);
  input_ = output_ = nullptr;
}

void CursesTerminal::configureSession() {
  makeCurrent();
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  set_escdelay(escapeDelayMs);
  colours_ = 0;
  if (has_colors() && start_color() == OK) {
    if (COLORS >= 16 && COLOR_PAIRS > 16) colours_ = 16;
    else if (COLORS >= 8 && COLOR_PAIRS > 8) colours_ = 8;
  }
  pairsBackground_ = -1;
  shownValid_ = false;
  knownLines_ = knownColumns_ = 0;
  shownVisibility_ = -1;
  unparsed_.clear();
  pendingKeys_.clear();
}

void CursesTerminal::release() {
  if (session_ == nullptr) return;
  makeCurrent();
  curs_set(1);
  endwin();
  delscreen(session_);
  session_ = nullptr;
  closeStreams();
}

void CursesTerminal::makeCurrent() const { set_term(session_); }

void CursesTerminal::prepareColours(std::uint8_t background) {
  if (colours_ == 0) return;
  short backgroundColour = cellLook(0, background, colours_).background;
  if (backgroundColour == pairsBackground_) return;
  for (short foreground = 0; foreground < colours_; ++foreground)
    init_pair(static_cast<short>(foreground + 1), foreground, backgroundColour);
  // Whatever lies outside the grid takes the background too.
  wbkgd(stdscr, COLOR_PAIR(cursesColourOfPc(7) + 1));
  pairsBackground_ = backgroundColour;
  shownValid_ = false;
}

void CursesTerminal::drawCell(int row, int column, const ScreenCell& cell, std::uint8_t background) {
  CellLook look = cellLook(cell.attribute, background, colours_);
  chtype shown = displayCharacter(cell.character);
  if (look.bold) shown |= A_BOLD;
  if (look.blink) shown |= A_BLINK;
  if (colours_ > 0) shown |= COLOR_PAIR(look.foreground + 1);
  mvwaddch(stdscr, row - 1, column - 1, shown);
}

bool CursesTerminal::pictureLost() {
  if (session_ == nullptr) return false;
  followTerminalSize();
  return !shownValid_;
}

// Asked of the terminal itself, on every pass: curses learns of a new size
// only when it next reads a key, and the terminal may have scrambled or
// dropped what it showed, so all of it is sent again.
void CursesTerminal::followTerminalSize() {
  winsize size{};
  if (ioctl(outputFd_, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return;
  if (size.ws_row == knownLines_ && size.ws_col == knownColumns_) return;
  knownLines_ = size.ws_row;
  knownColumns_ = size.ws_col;
  makeCurrent();
  if (size.ws_row != getmaxy(stdscr) || size.ws_col != getmaxx(stdscr)) resizeterm(size.ws_row, size.ws_col);
  // The KEY_RESIZE curses queued is waiting to be read.
  cursesMayHoldKeys_ = true;
  repaintAll();
}

void CursesTerminal::repaintAll() {
  makeCurrent();
  clearok(curscr, TRUE);
  shownValid_ = false;
}

void CursesTerminal::render(const TextScreen& screen) {
  if (session_ == nullptr) return;
  makeCurrent();
  followTerminalSize();
  prepareColours(screen.background());
  int rows = std::min(getmaxy(stdscr), TextScreen::maxRows);
  int columns = std::min(getmaxx(stdscr), TextScreen::columns);
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      const ScreenCell& cell = screen.cell(row, column);
      ScreenCell& seen = shown_[row - 1][column - 1];
      if (shownValid_ && seen == cell) continue;
      drawCell(row, column, cell, screen.background());
      seen = cell;
    }
  }
  shownValid_ = true;
  showCursor(screen);
  wnoutrefresh(stdscr);
  doupdate();
}

void CursesTerminal::showCursor(const TextScreen& screen) {
  int visibility = cursorVisibility(screen.cursorShape());
  if (visibility != shownVisibility_) {
    // Under screen and tmux the very visible cursor only changes the cursor's
    // look and leaves a hidden one hidden: it is shown first.
    if (visibility == 2) curs_set(1);
    curs_set(visibility);
    shownVisibility_ = visibility;
  }
  // Past the 80th column the cursor waits on the last one, as on the PC screen.
  int lastRow = std::min(getmaxy(stdscr), TextScreen::maxRows) - 1;
  int lastColumn = std::min(getmaxx(stdscr), TextScreen::columns) - 1;
  int row = std::clamp(screen.row() - 1, 0, std::max(lastRow, 0));
  int column = std::clamp(screen.column() - 1, 0, std::max(lastColumn, 0));
  wmove(stdscr, row, column);
}

void CursesTerminal::fetchKeys() {
  if (session_ == nullptr) return;
  // Asking curses costs a read and a refresh; the main loop asks on every
  // pass, so ask only when the terminal has sent something or curses may hold
  // keys it read ahead.
  if (!cursesMayHoldKeys_ && unparsed_.empty()) {
    pollfd ready{inputFd_, POLLIN, 0};
    if (poll(&ready, 1, 0) <= 0) return;
    if ((ready.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) noteHangUp();
  }
  makeCurrent();
  bool waited = false;
  while (pendingKeys_.empty()) {
    int key = wgetch(stdscr);
    if (key == KEY_RESIZE) {
      // curses has resized its window and lost what it showed.
      shownValid_ = false;
      continue;
    }
    if (key != ERR) {
      unparsed_.push_back(key);
      takeKeys(false);
      waited = false;
      continue;
    }
    cursesMayHoldKeys_ = false;
    if (unparsed_.empty()) return;
    // curses has already waited for more after a lone Esc; a longer start
    // of a sequence gets the same wait for its next key.
    if (!waited && unparsed_.size() > 1 && restArrives()) {
      waited = true;
      continue;
    }
    takeKeys(true);
  }
  cursesMayHoldKeys_ = true;
}

void CursesTerminal::takeKeys(bool waitOver) {
  while (!unparsed_.empty()) {
    TerminalKey taken = firstTerminalKey(unparsed_, waitOver);
    if (taken.length == 0) return;
    if (taken.key == redrawKey) repaintAll();
    PcKeyCodes codes = pcKeyCodes(taken.key);
    for (int i = 0; i < codes.count; ++i) pendingKeys_.push_back(codes.codes[i]);
    unparsed_.erase(unparsed_.begin(), unparsed_.begin() + taken.length);
  }
}

bool CursesTerminal::restArrives() {
  pollfd ready{inputFd_, POLLIN, 0};
  return poll(&ready, 1, escapeDelayMs) > 0 && (ready.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
}

// A terminal that hangs up without a SIGHUP reaching us (its process group
// changed, a tracer in between) would otherwise wake every wait for ever: it
// gets the hang-up's own ending, once.
void CursesTerminal::noteHangUp() {
  if (hungUp_) return;
  hungUp_ = true;
  ::raise(SIGHUP);
}

bool CursesTerminal::keyWaiting() {
  if (pendingKeys_.empty()) fetchKeys();
  return !pendingKeys_.empty();
}

int CursesTerminal::readKey() {
  while (pendingKeys_.empty()) {
    // curses may already hold keys read ahead, so ask it before waiting on the descriptor.
    fetchKeys();
    if (!pendingKeys_.empty()) break;
    if (session_ == nullptr) return -1;
    pollfd ready{inputFd_, POLLIN, 0};
    int result = poll(&ready, 1, -1);
    if (result < 0 && errno != EINTR) return -1;
    if (result > 0 && (ready.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      // The terminal is gone; take what it sent last, then stop waiting for more.
      fetchKeys();
      if (pendingKeys_.empty()) return -1;
    }
  }
  int key = pendingKeys_.front();
  pendingKeys_.pop_front();
  return key;
}

void CursesTerminal::bell() {
  if (session_ == nullptr) return;
  makeCurrent();
  beep();
}

}  // namespace zembrix

// Last in the file: the terminfo header defines a macro for every capability
// (bell, columns, lines), which must not reach the code above.
#include <term.h>

namespace zembrix {
namespace {

// newterm keeps memory it never frees when the type is unknown; looking the
// type up first, on a description of our own that we free, does not.
bool terminalDescribed(const char* type, int fd) {
  TERMINAL* previous = set_curterm(nullptr);
  int error = 0;
  bool found = setupterm(type, fd, &error) == OK;
  TERMINAL* probe = set_curterm(previous);
  if (probe != nullptr) del_curterm(probe);
  return found;
}

}  // namespace
}  // namespace zembrix
