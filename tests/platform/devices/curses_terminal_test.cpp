/*
 * Checks a curses terminal backend at two levels: table tests of its pure conversion functions,
 * then end-to-end tests on a pseudo-terminal. In the latter, a screen grid is presented through
 * the backend into the slave side, a thread collects the bytes at the master side, and a small
 * terminal model replays them into cells that are compared with the grid. Tests on the shared
 * fixture first choose a terminal type and size, return if that step was skipped, and set 43 rows
 * before they draw. Output is judged only after a marker written behind it has arrived, so no test
 * relies on sleeping. Where the terminal description or a pseudo-terminal is missing, these tests
 * are skipped rather than failed.
 */
#include "platform/devices/curses_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <atomic>

#include <csignal>

#include "doubles/scoped_environment.h"

#define NCURSES_NOMACROS
#include <curses.h>

namespace zembrix {
namespace {

// ---------------------------------------------------------------------------
// The pure tables.

TEST(CursesTerminalTables, PcColoursMapToCursesColours) {
  // Indexed by the PC colour number. The two numberings swap red and blue: PC 1 is blue, which
  // curses numbers 4, and PC 4 is red, which curses numbers 1.
  constexpr std::array<short, 8> dim{COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                     COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
  for (int pc = 0; pc < 16; ++pc) {
    SCOPED_TRACE(pc);
    // PC colours 8 to 15 are the bright forms of 0 to 7 and keep that distance in curses: 12 is
    // dim[4], red, plus 8, so 9.
    EXPECT_EQ(cursesColourOfPc(pc), dim[pc % 8] + (pc >= 8 ? 8 : 0));
  }
  EXPECT_EQ(cursesColourOfPc(16 + 4), COLOR_RED) << "blink bit is not a colour";
}

TEST(CursesTerminalTables, CellLooks) {
  // The low four bits of an attribute are the foreground and 16 is the blink bit. The number of
  // terminal colours decides how brightness is shown: as colour number plus 8 with 16 colours, as
  // bold with 8 or none.
  struct Case {
    int attribute, background, terminalColours;
    CellLook expected;
  };
  // Attribute 31 is 16 + 15, blinking bright white. On 8 colours it becomes plain white with bold
  // and blink set, while background 6 turns into curses yellow.
  const Case cases[] = {
      {7, 0, 16, {COLOR_WHITE, COLOR_BLACK, false, false}},
      {12, 1, 16, {COLOR_RED + 8, COLOR_BLUE, false, false}},
      {12, 1, 8, {COLOR_RED, COLOR_BLUE, true, false}},
      {16 + 2, 4, 16, {COLOR_GREEN, COLOR_RED, false, true}},
      {31, 6, 8, {COLOR_WHITE, COLOR_YELLOW, true, true}},
      // A bright or blinking background number keeps only its dim colour.
      {0, 9, 16, {COLOR_BLACK, COLOR_BLUE, false, false}},
      {10, 16 + 3, 16, {COLOR_GREEN + 8, COLOR_CYAN, false, false}},
      // Monochrome: brightness as bold, no colours.
      {14, 1, 0, {0, 0, true, false}},
      {16 + 3, 1, 0, {0, 0, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "attribute " << c.attribute << " background " << c.background
                                    << " colours " << c.terminalColours);
    CellLook look = cellLook(static_cast<std::uint8_t>(c.attribute),
                             static_cast<std::uint8_t>(c.background), c.terminalColours);
    EXPECT_EQ(look.foreground, c.expected.foreground);
    EXPECT_EQ(look.background, c.expected.background);
    EXPECT_EQ(look.bold, c.expected.bold);
    EXPECT_EQ(look.blink, c.expected.blink);
  }
}

TEST(CursesTerminalTables, KeysMapToPcCodes) {
  // The expected value is a count followed by up to two codes. Extended keys give two, a 0 and
  // then the scan code; ordinary keys give one, and a count of 0 means the key delivers nothing.
  struct Case {
    int cursesKey;
    PcKeyCodes expected;
  };
  // Function keys count up from 59, so F10 is 59 + 9 = 68. Enter and Backspace each reach curses
  // in several forms and must end up as the same code, 13 and 8. Key 12, Ctrl-L, yields no code
  // because it asks for a repaint, which a later test checks end to end.
  const Case cases[] = {
      {KEY_UP, {2, {0, scanCode::up}}},         {KEY_DOWN, {2, {0, scanCode::down}}},
      {KEY_LEFT, {2, {0, scanCode::left}}},     {KEY_RIGHT, {2, {0, scanCode::right}}},
      {KEY_HOME, {2, {0, scanCode::home}}},     {KEY_END, {2, {0, scanCode::end}}},
      {KEY_IC, {2, {0, scanCode::insert}}},     {KEY_DC, {2, {0, scanCode::del}}},
      {KEY_F(1), {2, {0, 59}}},                 {KEY_F(10), {2, {0, 68}}},
      {'\r', {1, {13, 0}}},                     {'\n', {1, {13, 0}}},
      {KEY_ENTER, {1, {13, 0}}},                {KEY_BACKSPACE, {1, {8, 0}}},
      {127, {1, {8, 0}}},                       {8, {1, {8, 0}}},
      {27, {1, {27, 0}}},                       {'\t', {1, {9, 0}}},
      {' ', {1, {32, 0}}},                      {'q', {1, {'q', 0}}},
      {'Q', {1, {'Q', 0}}},                     {0xE9, {1, {0xE9, 0}}},
      {KEY_RESIZE, {0, {0, 0}}},                {KEY_MOUSE, {0, {0, 0}}},
      {KEY_F(20), {0, {0, 0}}},                 {12, {0, {0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "curses key " << c.cursesKey);
    EXPECT_EQ(pcKeyCodes(c.cursesKey), c.expected);
  }
}

// Widens each byte to an int, the form in which curses hands out keys. The strings passed in here
// hold only bytes below 0x80, so the sign of char makes no difference.
std::vector<int> cursesKeysOf(std::string_view bytes) { return {bytes.begin(), bytes.end()}; }

TEST(CursesTerminalTables, EscapeSequencesAreOneKey) {
  // `waitOver` tells the parser that nothing more will follow what it holds. In the result, length
  // is how many keys to remove from the front: 0 asks for more input, and key -1 with a positive
  // length means the sequence is swallowed without a key.
  struct Case {
    const char* what;
    std::vector<int> keys;
    bool waitOver;
    TerminalKey expected;
  };
  // Esc, [ and 40 digits make 42 keys without a final byte. The parser must give up after 32 of
  // them instead of waiting for an end that may never come.
  const std::string longParameters = "\x1b[" + std::string(40, '1');
  // The length matters as much as the key, since it decides where the next key starts. For Esc [ 1
  // followed by Enter it is 3, which leaves the Enter to be read as a key of its own. For Esc Esc
  // x it is 1: the first Esc stands alone and the other two keys form Alt+x on the next call.
  const Case cases[] = {
      {"a letter", cursesKeysOf("ab"), false, {1, 'a'}},
      {"a key curses knows", {KEY_F(5), 'x'}, false, {1, KEY_F(5)}},
      {"lone Esc, its rest may follow", cursesKeysOf("\x1b"), false, {0, -1}},
      {"lone Esc after the wait", cursesKeysOf("\x1b"), true, {1, 27}},
      {"Alt+x", cursesKeysOf("\x1bxQ"), false, {2, -1}},
      {"Alt+Q", cursesKeysOf("\x1bQ"), true, {2, -1}},
      {"Alt+Enter", cursesKeysOf("\x1b\r"), false, {2, -1}},
      {"Alt with a key curses knows", {27, KEY_HOME}, false, {2, -1}},
      {"CSI function key", cursesKeysOf("\x1b[15~x"), false, {5, -1}},
      {"CSI Home of another terminal", cursesKeysOf("\x1b[1~"), false, {4, -1}},
      {"CSI with modifiers", cursesKeysOf("\x1b[1;5H"), false, {6, -1}},
      {"unknown CSI", cursesKeysOf("\x1b[99;99z"), false, {8, -1}},
      {"SS3 function key", cursesKeysOf("\x1bOPq"), false, {3, -1}},
      {"SS3 with a modifier", cursesKeysOf("\x1bO5P"), false, {4, -1}},
      {"Linux console F1", cursesKeysOf("\x1b[[A"), false, {4, -1}},
      {"CSI without its end yet", cursesKeysOf("\x1b[1"), false, {0, -1}},
      {"CSI cut short by the wait", cursesKeysOf("\x1b[1"), true, {3, -1}},
      {"Esc [ alone after the wait", cursesKeysOf("\x1b["), true, {2, -1}},
      {"CSI cut short by a control key", cursesKeysOf("\x1b[1\r"), false, {3, -1}},
      {"CSI of endless parameters", cursesKeysOf(longParameters), false, {32, -1}},
      {"Esc twice, more may follow", cursesKeysOf("\x1b\x1b"), false, {0, -1}},
      {"Esc twice after the wait", cursesKeysOf("\x1b\x1b"), true, {1, 27}},
      {"Esc, then Alt+x", cursesKeysOf("\x1b\x1bx"), false, {1, 27}},
      {"Alt with a CSI key", cursesKeysOf("\x1b\x1b[A"), false, {4, -1}},
      {"Alt with an unfinished CSI key", cursesKeysOf("\x1b\x1b[2"), false, {0, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TerminalKey taken = firstTerminalKey(c.keys, c.waitOver);
    EXPECT_EQ(taken.length, c.expected.length);
    EXPECT_EQ(taken.key, c.expected.key);
  }
}

// The lengths are compared too, because dropped sequences all read as -1: two parses could agree
// on the keys and still have cut the stream in different places.
struct KeysTaken {
  std::vector<int> keys;  // -1 for each sequence dropped
  std::vector<int> lengths;
  bool operator==(const KeysTaken&) const = default;
};

// As the terminal reads them: each key as it comes, then the wait runs out.
KeysTaken takenOneByOne(const std::vector<int>& stream) {
  KeysTaken taken;
  std::vector<int> unparsed;
  // Takes keys off the front until none are left or the parser asks for more with a length of 0.
  // One new key can release several: in Esc Esc x, the x settles both the lone Esc and the Alt+x
  // after it.
  auto takeAll = [&](bool waitOver) {
    for (TerminalKey key; !unparsed.empty() && (key = firstTerminalKey(unparsed, waitOver)).length > 0;) {
      taken.keys.push_back(key.key);
      taken.lengths.push_back(key.length);
      unparsed.erase(unparsed.begin(), unparsed.begin() + key.length);
    }
  };
  for (int key : stream) {
    unparsed.push_back(key);
    takeAll(false);
  }
  // The keys still held are the start of an unfinished sequence. With the wait over the parser may
  // no longer answer 0, so this call has to empty the list.
  takeAll(true);
  EXPECT_TRUE(unparsed.empty()) << "keys left once the wait is over";
  return taken;
}

// Compares two ways of parsing the same random stream: all keys at hand from the start, and one
// key at a time. A parser that decided too early on a partial sequence would cut the second one
// differently.
TEST(CursesTerminalTables, EscapeSequencesAreTakenAlikeHoweverTheyArrive) {
  // The fixed seed repeats the same streams on each run with the same standard library, so a
  // failing round can be reproduced.
  std::mt19937 random(19);
  // Characters that start, continue or end sequences, plus some that break them off. Esc is listed
  // twice to be drawn twice as often, which makes nested and interrupted sequences frequent.
  const int alphabet[] = {27, 27, '[', 'O', '1', ';', '~', 'A', 'x', '\r', 127, KEY_HOME};
  std::uniform_int_distribution<std::size_t> pick(0, std::size(alphabet) - 1);
  // Up to 40 keys, so a stream can also run past the 32-key limit on a single sequence.
  std::uniform_int_distribution<int> length(1, 40);
  for (int round = 0; round < 2000; ++round) {
    std::vector<int> stream(static_cast<std::size_t>(length(random)));
    for (int& key : stream) key = alphabet[pick(random)];
    SCOPED_TRACE(::testing::PrintToString(stream));
    KeysTaken whole;
    for (std::span<const int> rest(stream); !rest.empty();) {
      TerminalKey key = firstTerminalKey(rest, true);
      // With the wait over, each call must take something; a length of 0 would keep this loop
      // running for ever. The check after it guards `subspan`, whose behaviour is undefined for an
      // offset past the end.
      ASSERT_GT(key.length, 0);
      ASSERT_LE(static_cast<std::size_t>(key.length), rest.size());
      whole.keys.push_back(key.key);
      whole.lengths.push_back(key.length);
      rest = rest.subspan(static_cast<std::size_t>(key.length));
    }
    ASSERT_EQ(takenOneByOne(stream), whole);
  }
}

TEST(CursesTerminalTables, CursorShapes) {
  struct Case {
    std::uint16_t shape;
    int visibility;
  };
  const Case cases[] = {{TextScreen::hiddenCursor, 0}, {0x2607, 0},
                        {TextScreen::normalCursor, 1}, {0x0607, 1},
                        {0x0007, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    EXPECT_EQ(cursorVisibility(c.shape), c.visibility);
  }
}

TEST(CursesTerminalTables, RowsObtained) {
  struct Case {
    int requested, lines, columns, rows;
  };
  // The result is the smallest of the request, the terminal's lines and a limit that depends on
  // the width: 43 from 80 columns up, 42 below that. So 50 lines by 79 columns give 42, and a
  // request for 50 on 60 lines still gives 43.
  const Case cases[] = {
      {43, 24, 80, 24}, {43, 50, 100, 43}, {43, 43, 80, 43}, {43, 42, 80, 42},
      {43, 50, 79, 42}, {43, 30, 40, 30},  {50, 60, 80, 43}, {43, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.lines << "x" << c.columns);
    EXPECT_EQ(rowsObtained(c.requested, c.lines, c.columns), c.rows);
  }
}

// ---------------------------------------------------------------------------
// End to end on a pseudo-terminal.

bool terminfoInstalled(const std::string& type) {
  // The usual system folders come first, then the ones a user may add through TERMINFO or below
  // the home folder. Finding the description in any one of them is enough.
  std::vector<std::filesystem::path> folders{"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo",
                                             "/usr/lib/terminfo"};
  if (const char* own = std::getenv("TERMINFO")) folders.emplace_back(own);
  if (const char* home = std::getenv("HOME")) folders.emplace_back(std::string(home) + "/.terminfo");
  // Passing an error code keeps `exists` from throwing, so a folder that cannot be read counts as
  // one without the description.
  std::error_code ignored;
  return std::any_of(folders.begin(), folders.end(), [&](const auto& folder) {
    // Descriptions are filed under the first letter of their name, so xterm is looked for as
    // x/xterm in each folder.
    return std::filesystem::exists(folder / type.substr(0, 1) / type, ignored);
  });
}

// A pseudo-terminal of a given size whose master side is drained into a string
// by a thread, so the program side never blocks on a full buffer.
class PseudoTerminal {
 public:
  // The size is given when the pair is created, so the program side finds it as soon as it asks.
  // The pipe is made only if the pair was, and the thread starts only if both exist; after a
  // failure `opened` returns false and no thread needs stopping.
  PseudoTerminal(int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    opened_ = openpty(&master_, &slave_, nullptr, nullptr, &size) == 0 && pipe(stop_) == 0;
    if (opened_) reader_ = std::thread([this] { drain(); });
  }
  // The reader is joined before any descriptor is closed. Otherwise it could poll a closed or
  // reused number, and destroying a thread that was not joined would end the process. Descriptors
  // still at -1 were never opened, or were closed by `hangUp`.
  ~PseudoTerminal() {
    stopReading();
    for (int fd : {master_, slave_, stop_[0], stop_[1]})
      if (fd >= 0) close(fd);
  }

  // The terminal window closes: its side of the pair goes away.
  void hangUp() {
    // The reader goes first, since it polls the descriptor closed next. Setting that to -1
    // afterwards keeps the destructor from closing the number a second time.
    stopReading();
    close(master_);
    master_ = -1;
  }

  bool opened() const { return opened_; }
  int slave() const { return slave_; }

  // The window is made another size, and says so as a terminal does.
  void resize(int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);
    // Nothing here makes the pseudo-terminal the process's controlling terminal, so the signal is
    // raised by hand. `raise` returns only after a handler has run, so the program side has been
    // told by the time this call ends.
    std::raise(SIGWINCH);
  }

 private:
  void stopReading() {
    // Makes a second call harmless: after `hangUp` has joined the thread, the destructor comes
    // through here again.
    if (!reader_.joinable()) return;
    char wake = 0;
    // The reader sleeps in `poll` without a time limit, and a byte in this pipe is what wakes it
    // to leave.
    [[maybe_unused]] auto written = write(stop_[1], &wake, 1);
    reader_.join();
  }

 public:

  // Writing to the master side is what a keyboard does: the bytes pass through the terminal's
  // input settings and are then read from the slave side. A short write fails the test, because
  // part of a sequence would mean another key.
  void type(std::string_view keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Returns a copy made under the lock, as the reader thread may append to the string at any
  // moment.
  std::string output() const {
    std::lock_guard lock(mutex_);
    return output_;
  }

  // Waits until `text` has arrived after `from`; the time is only a bound.
  bool waitFor(std::string_view text, std::size_t from = 0) {
    std::unique_lock lock(mutex_);
    // The condition is tested before sleeping, so text that arrived before the call is found at
    // once. Returns false when ten seconds pass without it.
    return arrived_.wait_for(lock, std::chrono::seconds(10),
                             [&] { return output_.size() >= from && output_.find(text, from) != std::string::npos; });
  }

 private:
  // Runs on the reader thread and moves what the program side wrote into `output_` until it is
  // told to stop or the pair fails. Each append wakes `waitFor`, which searches again.
  void drain() {
    char buffer[4096];
    for (;;) {
      pollfd ready[2] = {{master_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      // A failed `poll`, for example one interrupted by a signal, is simply tried again.
      if (poll(ready, 2, -1) < 0) continue;
      // The stop request is looked at before the data, so bytes still unread at that moment are
      // left behind. Tests that need all output wait for it first.
      if (ready[1].revents) return;
      ssize_t count = read(master_, buffer, sizeof buffer);
      if (count <= 0) return;
      // Taken only after the read, which can block, so `output` and `waitFor` are never held up by
      // a quiet terminal.
      std::lock_guard lock(mutex_);
      output_.append(buffer, static_cast<std::size_t>(count));
      arrived_.notify_all();
    }
  }

  int master_ = -1;
  int slave_ = -1;
  int stop_[2] = {-1, -1};
  bool opened_ = false;
  std::thread reader_;
  // Guards `output_`, the only data the reader thread changes and the test thread reads. It is
  // mutable so that the const `output` can lock it.
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::string output_;
};

// What a terminal of the xterm family shows after the bytes it was sent:
// characters, colours and the cursor. Sequences it does not know are kept in
// `unknown`, so a test sees when the output leaves the subset understood here.
class TerminalModel {
 public:
  struct Cell {
    char character = ' ';
    int foreground = -1;  // -1: the terminal's default
    int background = -1;
    bool bold = false;
    bool blink = false;
  };

  // Cells are stored row after row in one vector, and positions inside the class count from 0;
  // only the public accessors count from 1.
  TerminalModel(int rows, int columns)
      : rows_(rows), columns_(columns), cells_(static_cast<std::size_t>(rows * columns)) {}

  // A terminal made another size keeps nothing worth trusting: every cell
  // is left scrambled, so only what is sent afterwards shows.
  void resize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    Cell scrambled;
    // The test that resizes writes no # itself, so one left in the compared area means a cell was
    // not sent again.
    scrambled.character = '#';
    cells_.assign(static_cast<std::size_t>(rows * columns), scrambled);
    row_ = std::min(row_, rows_ - 1);
    column_ = std::min(column_, columns_ - 1);
    wrapPending_ = false;
  }

  // Keeps cursor, pen and cells between calls, but not a half-read escape sequence. Input may
  // therefore be split only between sequences, which holds for output that ends with the fixture's
  // marker.
  void feed(std::string_view bytes) {
    // `escape` returns the index of the last byte it used, and the loop's increment then steps to
    // the byte after it.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      char c = bytes[i];
      if (c == '\x1b')
        i = escape(bytes, i);
      else if (c == '\r')
        column_ = 0, wrapPending_ = false;
      else if (c == '\n')
        row_ = std::min(row_ + 1, rows_ - 1);
      else if (c == '\b')
        column_ = std::max(column_ - 1, 0), wrapPending_ = false;
      else if (c == '\t')
        column_ = std::min((column_ / 8 + 1) * 8, columns_ - 1);
      else if (c == '\a')
        ++bells;
      else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
        print(c);
      else if (c != '\x0e' && c != '\x0f')
        unknown.push_back("control " + std::to_string(static_cast<unsigned char>(c)));
    }
  }

  // Rows and columns from 1, as on the text screen.
  const Cell& at(int row, int column) const { return cells_[index(row - 1, column - 1)]; }
  int cursorRow() const { return row_ + 1; }
  int cursorColumn() const { return column_ + 1; }

  bool cursorVisible = true;
  bool alternateScreen = false;
  // Counts since the model was made. A model fed the whole output also counts earlier bells, so
  // tests compare two totals.
  int bells = 0;
  std::vector<std::string> unknown;

 private:
  std::size_t index(int row, int column) const { return static_cast<std::size_t>(row * columns_ + column); }

  // Wraps late, as xterm does: a character in the last column leaves the cursor there, and only
  // the next one moves to the next row. On 80 columns the 80th character leaves `column_` at 79,
  // so the cursor is reported in column 80.
  void print(char c) {
    if (wrapPending_) {
      column_ = 0;
      row_ = std::min(row_ + 1, rows_ - 1);
      wrapPending_ = false;
    }
    Cell& cell = cells_[index(row_, column_)];
    // The pen brings colours and flags; its own character is replaced right after.
    cell = pen_;
    cell.character = c;
    last_ = c;
    if (column_ == columns_ - 1)
      wrapPending_ = true;
    else
      ++column_;
  }

  // Both ends are included, and the range runs on across rows: on 80 columns, row 2 column 5 to
  // row 3 column 0 is positions 165 to 240. Erased cells take the pen's background but not its
  // foreground, bold or blink, so a program can paint a background by erasing.
  void erase(int fromRow, int fromColumn, int toRow, int toColumn) {
    Cell blank;
    blank.background = pen_.background;
    for (int position = fromRow * columns_ + fromColumn; position <= toRow * columns_ + toColumn; ++position)
      cells_[static_cast<std::size_t>(position)] = blank;
  }

  // The rest of the row moves right; what passes the last column is lost.
  void insertBlanks(int count) {
    Cell blank;
    blank.background = pen_.background;
    // Goes from right to left so that each cell is read before it is overwritten. With 80 columns,
    // the cursor at 70 and a count of 3, cell 79 takes 76, cell 73 takes 70, and 72 to 70 become
    // blank.
    for (int column = columns_ - 1; column >= column_; --column)
      cells_[index(row_, column)] = column - count >= column_ ? cells_[index(row_, column - count)] : blank;
  }

  // `start` is the index of the Esc, and the result is that of the last byte used. Character set
  // choices take three bytes and keypad modes two; after Esc [ everything up to the final byte
  // goes to `control`. A sequence cut off by the end of the input is dropped without a trace in
  // `unknown`.
  std::size_t escape(std::string_view bytes, std::size_t start) {
    std::size_t i = start + 1;
    if (i >= bytes.size()) return i;
    char kind = bytes[i];
    if (kind == '(' || kind == ')') return i + 1;  // character set choice
    if (kind == '=' || kind == '>') return i;      // keypad modes
    if (kind != '[') {
      unknown.push_back(std::string("ESC ") + kind);
      return i;
    }
    // Parameter bytes lie below 0x40, so the first byte from 0x40 to 0x7E ends the sequence and
    // names its function.
    std::size_t paramsStart = ++i;
    while (i < bytes.size() && (static_cast<unsigned char>(bytes[i]) < 0x40 || bytes[i] > 0x7E)) ++i;
    if (i >= bytes.size()) return i;
    control(bytes.substr(paramsStart, i - paramsStart), bytes[i]);
    return i;
  }

  // A missing number counts as 0, and the result has at least one entry: an empty text gives {0}
  // and ";5" gives {0, 5}. `control` relies on this when it reads the first value without a check.
  static std::vector<int> numbers(std::string_view text) {
    std::vector<int> values;
    int value = 0;
    bool any = false;
    for (char c : text) {
      if (c == ';') {
        values.push_back(any ? value : 0);
        value = 0;
        any = false;
      } else if (c >= '0' && c <= '9') {
        value = value * 10 + (c - '0');
        any = true;
      }
    }
    values.push_back(any ? value : 0);
    return values;
  }

  void control(std::string_view params, char final) {
    bool privateMode = !params.empty() && params[0] == '?';
    std::vector<int> values = numbers(privateMode ? params.substr(1) : params);
    int first = values[0];
    // For movements and counts, a missing number or a 0 means 1. `first` keeps the raw value for
    // the erase and mode commands, where 0 has a meaning of its own.
    int count = std::max(first, 1);
    if (privateMode) {
      // One sequence may switch several private modes. Those other than the two below are ignored,
      // which is what lets the fixture's markers pass without an entry in `unknown`.
      for (int mode : values) {
        if (mode == 25) cursorVisible = final == 'h';
        if (mode == 1049) {
          alternateScreen = final == 'h';
          if (alternateScreen) erase(0, 0, rows_ - 1, columns_ - 1);
        }
      }
      return;
    }
    // A change of colours between the character in the last column and the next one must not
    // cancel the wrap. The other sequences that reach this point do cancel it.
    wrapPending_ = wrapPending_ && final == 'm';
    switch (final) {
      case 'H':
      case 'f':
        // Parameters count from 1 and are limited to the screen. "5H" goes to row 4, column 0 in
        // the model's own counting, and ";7H" to row 0, column 6.
        row_ = std::clamp(count - 1, 0, rows_ - 1);
        column_ = std::clamp(std::max(values.size() > 1 ? values[1] : 1, 1) - 1, 0, columns_ - 1);
        break;
      case 'd': row_ = std::clamp(count - 1, 0, rows_ - 1); break;
      case 'G': column_ = std::clamp(count - 1, 0, columns_ - 1); break;
      case 'A': row_ = std::max(row_ - count, 0); break;
      case 'B': row_ = std::min(row_ + count, rows_ - 1); break;
      case 'C': column_ = std::min(column_ + count, columns_ - 1); break;
      case 'D': column_ = std::max(column_ - count, 0); break;
      case 'J':
        if (first == 2) erase(0, 0, rows_ - 1, columns_ - 1);
        else if (first == 0) erase(row_, column_, rows_ - 1, columns_ - 1);
        else unknown.push_back("ED " + std::to_string(first));
        break;
      case 'K':
        if (first == 0) erase(row_, column_, row_, columns_ - 1);
        else if (first == 1) erase(row_, 0, row_, column_);
        else erase(row_, 0, row_, columns_ - 1);
        break;
      // Erases without moving the cursor and stops at the end of the row: from column 75 with a
      // count of 10 on 80 columns, cells 75 to 79.
      case 'X': erase(row_, column_, row_, std::min(column_ + count, columns_) - 1); break;
      case 'b':
        // Repeats the last character printed, which curses may use for runs. Going through `print`
        // gives the copies the current pen and moves the cursor.
        for (int n = 0; n < count; ++n) print(last_);
        break;
      case '@': insertBlanks(count); break;
      case 'm': rendition(values); break;
      case 'r': row_ = column_ = 0; break;  // scroll region; the cursor goes home
      case 't': break;                      // window title stack
      case 'l':
      case 'h':
        // 34 is screen's cursor look, which leaves the cursor's visibility alone.
        if (first == 34) break;
        // Mode 4 is insert mode. Switching it off changes nothing here, as `print` overwrites
        // anyway; switching it on would make the model wrong, so it is reported.
        if (first != 4 || final == 'h') unknown.push_back("mode " + std::to_string(first) + final);
        break;
      default: unknown.push_back(std::string("CSI ") + std::string(params) + final);
    }
  }

  // Applies the values from left to right to the pen, which later characters copy. The bright
  // codes 90 to 97 and 100 to 107 become colours 8 to 15, the same numbers the 256-colour form
  // uses, so 91 and 38;5;9 both store 9.
  void rendition(const std::vector<int>& values) {
    for (std::size_t k = 0; k < values.size(); ++k) {
      int v = values[k];
      if (v == 0) pen_ = Cell{};
      else if (v == 1) pen_.bold = true;
      else if (v == 5) pen_.blink = true;
      else if (v == 22) pen_.bold = false;
      else if (v == 25) pen_.blink = false;
      else if (v >= 30 && v <= 37) pen_.foreground = v - 30;
      else if (v >= 40 && v <= 47) pen_.background = v - 40;
      else if (v >= 90 && v <= 97) pen_.foreground = v - 90 + 8;
      else if (v >= 100 && v <= 107) pen_.background = v - 100 + 8;
      else if (v == 39) pen_.foreground = -1;
      else if (v == 49) pen_.background = -1;
      else if ((v == 38 || v == 48) && k + 2 < values.size() && values[k + 1] == 5) {
        (v == 38 ? pen_.foreground : pen_.background) = values[k + 2];
        // Steps over the 5 and the colour number, with the loop adding the third step. Without it
        // the 5 would be read again as blink.
        k += 2;
      } else {
        unknown.push_back("SGR " + std::to_string(v));
      }
    }
  }

  int rows_;
  int columns_;
  std::vector<Cell> cells_;
  Cell pen_;
  int row_ = 0;
  int column_ = 0;
  bool wrapPending_ = false;
  // The character that a repeat sequence prints again.
  char last_ = ' ';
};

// Connects a text screen, the curses backend and a pseudo-terminal, and offers ways to see what
// the terminal would show. A test may call `useTerminal` several times, each call giving it a new
// terminal whose output starts empty.
class CursesTerminalOnPty : public ::testing::Test {
 protected:
  void useTerminal(const std::string& type, int rows = 50, int columns = 100) {
    // GTEST_SKIP leaves only this function, not the test that called it. That is why callers look
    // at `IsSkipped` straight after.
    if (!terminfoInstalled(type)) GTEST_SKIP() << "terminal description " << type << " is not installed";
    rows_ = rows;
    columns_ = columns;
    // The previous backend works on the descriptors of the previous pseudo-terminal, so it has to
    // go before that is replaced on the next line.
    terminal_.reset();
    pty_ = std::make_unique<PseudoTerminal>(rows, columns);
    if (!pty_->opened()) GTEST_SKIP() << "no pseudo-terminal available";
    terminal_ = std::make_unique<CursesTerminal>(pty_->slave(), pty_->slave(), type);
    screen_.attachBackend(terminal_.get());
  }

  // curses has flushed its output when render or setRows return, so a marker
  // written after it arrives last: everything has arrived once it has. The
  // marker is a private mode no terminal has, which the model ignores.
  std::string settled() {
    // The counter makes each marker different, so `waitFor` can search from the start of the
    // output without finding an older one.
    std::string marker = "\x1b[?" + std::to_string(90000 + markers_++) + "h";
    EXPECT_EQ(write(pty_->slave(), marker.data(), marker.size()), static_cast<ssize_t>(marker.size()));
    EXPECT_TRUE(pty_->waitFor(marker)) << "marker never arrived";
    lastMarker_ = marker;
    // Returns everything since `useTerminal`, the marker included. Tests use its size as the point
    // from which later output is cut.
    return pty_->output();
  }

  // Replays the whole output into a fresh model, so the result holds the effect of everything sent
  // so far. The size is the one given to `useTerminal`; a test that resizes has to keep its own
  // model.
  TerminalModel shown() {
    TerminalModel model(rows_, columns_);
    model.feed(settled());
    // The message is built only when the check fails, so `front` is not called on an empty list.
    EXPECT_TRUE(model.unknown.empty()) << "first unknown sequence: " << model.unknown.front();
    return model;
  }

  // The grid, or the part of it a smaller terminal has room for.
  void expectGridShown(const TerminalModel& model, int rows = TextScreen::maxRows,
                       int columns = TextScreen::columns) {
    for (int row = 1; row <= rows; ++row) {
      std::string line;
      for (int column = 1; column <= columns; ++column) line += model.at(row, column).character;
      EXPECT_EQ(line, screen_.rowText(row).substr(0, static_cast<std::size_t>(columns))) << "row " << row;
    }
  }

  // Every cell holds a character, so a cell the terminal was not sent shows.
  void fillGrid() {
    for (int row = 1; row <= TextScreen::maxRows; ++row) {
      std::string line;
      for (int column = 1; column <= TextScreen::columns; ++column)
        line += static_cast<char>('A' + (row * 7 + column) % 26);
      screen_.setTextPosition(row, 1);
      screen_.writeText(line);
    }
  }

  // What the main loop does on each pass: it asks for keys, then shows the grid.
  void mainLoopPass() {
    // The answer is not needed. The call is made for what the backend does while looking for keys,
    // and before the grid is presented, as in the main loop.
    terminal_->keyWaiting();
    screen_.present();
  }

  int rows_ = 0;
  int columns_ = 0;
  int markers_ = 0;
  std::string lastMarker_;
  // Members are destroyed in reverse order, so the backend goes before the pseudo-terminal whose
  // descriptors it uses.
  std::unique_ptr<PseudoTerminal> pty_;
  std::unique_ptr<CursesTerminal> terminal_;
  TextScreen screen_;
};

TEST_F(CursesTerminalOnPty, RowsFollowTheTerminalSize) {
  struct Case {
    int lines, columns, rows;
  };
  for (Case c : {Case{24, 80, 24}, Case{50, 100, 43}, Case{43, 80, 43}, Case{50, 79, 42}}) {
    SCOPED_TRACE(::testing::Message() << c.lines << "x" << c.columns);
    useTerminal("xterm-256color", c.lines, c.columns);
    if (IsSkipped()) return;
    EXPECT_EQ(screen_.setVideoMode(43), c.rows);
    // Asking for 25 rows ends the curses session and hands the terminal back, so it succeeds
    // whatever the size.
    EXPECT_EQ(screen_.setVideoMode(25), 25);
  }
}

TEST_F(CursesTerminalOnPty, FillsATerminalOfExactlyTheGridSize) {
  useTerminal("xterm-256color", TextScreen::maxRows, TextScreen::columns);
  if (IsSkipped()) return;
  ASSERT_EQ(screen_.setVideoMode(43), 43);
  screen_.writeText("top-row");
  // Ten characters from column 71 fill the row up to column 80, the very last cell of the
  // terminal. Output that wrapped there would disturb the rows already drawn.
  screen_.setTextPosition(43, 71);
  screen_.writeText("last-cell!");
  screen_.present();
  expectGridShown(shown());  // the last cell must not scroll the top row away
}

TEST_F(CursesTerminalOnPty, TakesTheTerminalAndHandsItBackAsFound) {
  useTerminal("xterm-256color");
  if (IsSkipped()) return;
  // Read before the mode is set, since curses changes these settings when it takes the terminal.
  termios before{};
  ASSERT_EQ(tcgetattr(pty_->slave(), &before), 0);

  ASSERT_EQ(screen_.setVideoMode(43), 43);
  termios taken{};
  ASSERT_EQ(tcgetattr(pty_->slave(), &taken), 0);
  EXPECT_EQ(taken.c_lflag & (ICANON | ECHO), 0u) << "keys must arrive one by one, without echo";
  // Hidden on purpose: handing the terminal back then has to make the cursor visible again.
  screen_.setCursorShape(TextScreen::hiddenCursor);
  screen_.present();
  TerminalModel during = shown();
  EXPECT_TRUE(during.alternateScreen);
  EXPECT_FALSE(during.cursorVisible);

  screen_.setVideoMode(25);
  EXPECT_FALSE(terminal_->active());
  TerminalModel after = shown();
  EXPECT_FALSE(after.alternateScreen);
  EXPECT_TRUE(after.cursorVisible);
  termios restored{};
  ASSERT_EQ(tcgetattr(pty_->slave(), &restored), 0);
  EXPECT_EQ(restored.c_iflag, before.c_iflag);
  EXPECT_EQ(restored.c_oflag, before.c_oflag);
  EXPECT_EQ(restored.c_cflag, before.c_cflag);
  EXPECT_EQ(restored.c_lflag, before.c_lflag);
  EXPECT_TRUE(std::equal(std::begin(restored.c_cc), std::end(restored.c_cc), std::begin(before.c_cc)));
}

TEST_F(CursesTerminalOnPty, TakesTheTerminalAgainAfterHandingItBack) {
  useTerminal("xterm-256color");
  if (IsSkipped()) return;
  ASSERT_EQ(screen_.setVideoMode(43), 43);
  screen_.setTextPosition(2, 3);
  screen_.writeText("before");
  screen_.present();
  screen_.setVideoMode(25);
  ASSERT_EQ(screen_.setVideoMode(43), 43);
  screen_.setTextPosition(3, 3);
  screen_.writeText("again");
  screen_.present();
  // The new session starts blank: what the old one showed must be drawn anew.
  expectGridShown(shown());
}

struct ColourCase {
  const char* terminal;
  int attribute;
  int background;
  TerminalModel::Cell expected;  // the character is not compared
};

// Adds a parameter to the fixture, so each colour case runs as a test of its own and a missing
// terminal description skips only the cases that need it.
class CursesTerminalColours : public CursesTerminalOnPty,
                              public ::testing::WithParamInterface<ColourCase> {};

TEST_P(CursesTerminalColours, TextAppearsInPlaceWithItsColours) {
  const ColourCase& c = GetParam();
  useTerminal(c.terminal);
  if (IsSkipped()) return;
  ASSERT_EQ(screen_.setVideoMode(43), 43);
  screen_.setBackground(static_cast<std::uint8_t>(c.background));
  screen_.clear();
  screen_.setTextPosition(5, 10);
  screen_.setTextColour(static_cast<std::uint8_t>(c.attribute));
  screen_.writeText("Zembrix-Channel-7");
  screen_.setTextColour(7);
  screen_.setTextPosition(43, 71);
  screen_.writeText("last-cell!");
  screen_.present();

  TerminalModel model = shown();
  expectGridShown(model);
  // The text is 17 characters long and starts in column 10, so it covers columns 10 to 26.
  for (int column = 10; column < 10 + 17; ++column) {
    const TerminalModel::Cell& cell = model.at(5, column);
    SCOPED_TRACE(column);
    EXPECT_EQ(cell.foreground, c.expected.foreground);
    EXPECT_EQ(cell.background, c.expected.background);
    EXPECT_EQ(cell.bold, c.expected.bold);
    EXPECT_EQ(cell.blink, c.expected.blink);
  }
  // Blank cells show the grid's background too.
  EXPECT_EQ(model.at(20, 40).background, c.expected.background);
  EXPECT_FALSE(model.at(20, 40).blink);
}

// Lets the test framework name a failing case in words. It is found because it stands in the same
// namespace as the type.
std::ostream& operator<<(std::ostream& out, const ColourCase& c) {
  return out << c.terminal << " attribute " << c.attribute << " background " << c.background;
}

// The same attribute is tried on both kinds of terminal. Bright red, 12, becomes colour 9 with 256
// colours, but colour 1 with bold on plain xterm. Attribute 16 + 11 is blinking bright cyan, shown
// there as colour 6 with bold and blink.
INSTANTIATE_TEST_SUITE_P(
    CursesTerminal, CursesTerminalColours,
    ::testing::Values(
        // xterm colour numbers: 1 red, 2 green, 3 yellow, 4 blue, 6 cyan, 8..15 bright.
        ColourCase{"xterm-256color", 12, 1, {' ', 9, 4, false, false}},
        ColourCase{"xterm-256color", 16 + 2, 0, {' ', 2, 0, false, true}},
        ColourCase{"xterm-256color", 14, 9, {' ', 11, 4, false, false}},
        ColourCase{"xterm", 12, 1, {' ', 1, 4, true, false}},
        ColourCase{"xterm", 16 + 11, 6, {' ', 6, 3, true, true}}));

TEST_F(CursesTerminalOnPty, SendsOnlyWhatChanged) {
  useTerminal("xterm-256color");
  if (IsSkipped()) return;
  ASSERT_EQ(screen_.setVideoMode(43), 43);
  screen_.setTextPosition(3, 1);
  screen_.writeText("ALPHA-BRAVO-CHARLIE");
  screen_.present();
  // The size up to and including the first marker; cutting the later output here leaves only what
  // the second present sent, followed by its own marker.
  std::size_t first = settled().size();

  screen_.setTextPosition(3, 1);
  screen_.writeText("DELTA");
  screen_.present();
  std::string second = settled().substr(first);
  EXPECT_NE(second.find("DELTA"), std::string::npos);
  EXPECT_EQ(second.find("BRAVO"), std::string::npos) << "unchanged cells were sent again";

  std::size_t before = settled().size();
  screen_.present();
  std::string third = settled().substr(before);
  // An exact comparison, so even a cursor movement or a colour reset sent without need would fail.
  EXPECT_EQ(third, lastMarker_) << "a present without changes sends nothing";
  expectGridShown(shown());
}

TEST_F(CursesTerminalOnPty, NewBackgroundRepaintsEveryCell) {
  useTerminal("xterm-256color");
  if (IsSkipped()) return;
  ASSERT_EQ(screen_.setVideoMode(43), 43);
  screen_.setTextPosition(8, 8);
  screen_.setTextColour(14);
  screen_.writeText("kept");
  screen_.present();
  settled();
  screen_.setBackground(2);
  screen_.present();
  TerminalModel model = shown();
  expectGridShown(model);
  for (int row = 1; row <= TextScreen::maxRows; ++row)
    for (int column = 1; column <= TextScreen::columns; ++column)
      ASSERT_EQ(model.at(row, column).background, 2) << "row " << row << " column " << column;
  EXPECT_EQ(model.at(8, 8).foreground, 11);
}

// These descriptions differ in their key and cursor sequences, so the tests below run once for
// each.
const char* const everydayTerminals[] = {"xterm-256color", "tmux-256color", "screen-256color"};

TEST_F(CursesTerminalOnPty, CursorFollowsTheTextPositionAndShape) {
  struct Case {
    std::uint16_t shape;
    int row, column;
    const char* text;
    bool visible;
    int shownColumn;
  };
  const Case cases[] = {
      {TextScreen::hiddenCursor, 30, 60, "", false, 60},
      {TextScreen::normalCursor, 42, 10, "abc", true, 13},
      {0x0007, 7, 1, "", true, 1},
      {TextScreen::hiddenCursor, 42, 1, "", false, 1},
      // A prompt's block cursor straight after the hidden one of the menu.
      {0x0007, 42, 13, "", true, 13},
      // After the 80th column the cursor waits on the last one.
      {TextScreen::normalCursor, 12, 71, "0123456789", true, 80},
  };
  for (const char* type : everydayTerminals) {
    SCOPED_TRACE(type);
    useTerminal(type);
    if (IsSkipped()) return;
    ASSERT_EQ(screen_.setVideoMode(43), 43);
    // The cases share one session, so each starts from the cursor the previous one left. Their
    // order is part of the test: it includes changes from hidden to visible and back.
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "row " << c.row << " column " << c.column);
      screen_.setCursorShape(c.shape);
      screen_.setTextPosition(c.row, c.column);
      screen_.writeText(c.text);
      screen_.present();
      TerminalModel model = shown();
      EXPECT_EQ(model.cursorVisible, c.visible);
      EXPECT_EQ(model.cursorRow(), c.row);
      EXPECT_EQ(model.cursorColumn(), c.shownColumn);
    }
  }
}

TEST_F(CursesTerminalOnPty, KeysArriveAsPcCodes) {
  struct Case {
    const char* capability;  // a terminfo key, or null for the literal bytes
    std::string bytes;
    std::vector<int> codes;
  };
  // Sequences the descriptions do not know arrive as nothing at all, and
  // leave the keys around them alone.
  const std::vector<Case> cases = {
      {nullptr, "a", {'a'}},
      {nullptr, "\x1bx", {}},
      {"kcuu1", "", {0, scanCode::up}},
      {"kcud1", "", {0, scanCode::down}},
      {nullptr, "\x1bQ", {}},
      {"kcub1", "", {0, scanCode::left}},
      {"kcuf1", "", {0, scanCode::right}},
      {"khome", "", {0, scanCode::home}},
      {"kend", "", {0, scanCode::end}},
      {nullptr, "\x1b[99;7~", {}},
      {"kich1", "", {0, scanCode::insert}},
      {"kdch1", "", {0, scanCode::del}},
      {"kf1", "", {0, 59}},
      {"kf5", "", {0, 63}},
      {nullptr, "\x1bOz", {}},
      {nullptr, "\r", {13}},
      {nullptr, "\x1b\x1b[A", {}},
      {nullptr, "\x7f", {8}},
      {nullptr, "\t", {9}},
      {nullptr, "Q", {'Q'}},
  };
  for (const char* type : everydayTerminals) {
    SCOPED_TRACE(type);
    useTerminal(type);
    if (IsSkipped()) return;
    ASSERT_EQ(screen_.setVideoMode(43), 43);
    // Also shows that nothing is waiting before any key has been typed.
    EXPECT_FALSE(terminal_->keyWaiting());
    std::string typed;
    std::vector<int> expected;
    for (const Case& c : cases) {
      std::string bytes = c.bytes;
      if (c.capability) {
        // Asks curses for the bytes this terminal type sends for the key, which works only once a
        // terminal has been set up, so the mode must be set first. Null means the description
        // lacks the key, and -1 cast to a pointer means the name is not a string capability.
        const char* sequence = tigetstr(c.capability);
        ASSERT_TRUE(sequence != nullptr && sequence != reinterpret_cast<char*>(-1)) << c.capability;
        bytes = sequence;
      }
      typed += bytes;
      expected.insert(expected.end(), c.codes.begin(), c.codes.end());
    }
    // All keys go in one write, so the backend has to find the borders between them itself, with
    // no pauses to help.
    pty_->type(typed);

    pollfd ready{terminal_->readyDescriptor(), POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 10000), 1) << "typed keys never reached the terminal";
    // An extended key comes out in two calls, a 0 and then its scan code. Reading stops at the
    // expected number, and the check after the comparison shows that no further code is left.
    std::vector<int> read;
    while (read.size() < expected.size() && terminal_->keyWaiting()) read.push_back(terminal_->readKey());
    EXPECT_EQ(read, expected);
    EXPECT_FALSE(terminal_->keyWaiting());
    expectGridShown(shown());  // an echo would have put the keys on the screen
  }
}

TEST_F(CursesTerminalOnPty, ReadKeyWaitsForALoneEscape) {
  useTerminal("xterm-256color");
  if (IsSkipped()) return;
  ASSERT_EQ(screen_.setVideoMode(43), 43);
  pty_->type("\x1b");
  // A single Esc may be the start of a sequence, so this returns only once the wait for more has
  // run out. The z typed afterwards must then be a plain key and not the second half of Alt+z.
  EXPECT_EQ(terminal_->readKey(), 27);
  pty_->type("z");
  EXPECT_EQ(terminal_->readKey(), 'z');
}

// Atomic because a signal handler changes it while the test reads it.
std::atomic<int> hangUpSignals{0};
void countHangUp(int) { ++hangUpSignals; }

// A closed terminal must end the program as a hang-up does, not wake the main
// loop's every wait for ever.
TEST_F(CursesTerminalOnPty, AClosedTerminalIsAHangUpOnce) {
  useTerminal("xterm-256color");
  if (IsSkipped()) return;
  ASSERT_EQ(screen_.setVideoMode(43), 43);
  struct sigaction counting {}, saved {};
  // By default SIGHUP ends the process, so the counting handler must be in place before the
  // terminal is closed. The saved one is put back before the count is checked, so a failure leaves
  // nothing behind.
  counting.sa_handler = &countHangUp;
  sigemptyset(&counting.sa_mask);
  sigaction(SIGHUP, &counting, &saved);
  hangUpSignals = 0;
  pty_->hangUp();
  EXPECT_FALSE(terminal_->keyWaiting());
  // The second call finds the terminal still closed but must not raise the signal again; the count
  // below has to stay at 1.
  EXPECT_FALSE(terminal_->keyWaiting());
  sigaction(SIGHUP, &saved, nullptr);
  EXPECT_EQ(hangUpSignals.load(), 1);
}

// Neither a key nor a change of the grid is needed for the terminal to show
// every cell again, at the smaller size and back at the full one.
TEST_F(CursesTerminalOnPty, ShowsTheWholeGridAfterTheTerminalShrinksAndGrowsBack) {
  struct Case {
    int rows, columns;
  };
  // One size is smaller both ways, one lacks only a row and one only a column, so losing a single
  // line or column is covered too.
  for (Case small : {Case{30, 60}, Case{42, 80}, Case{43, 79}}) {
    SCOPED_TRACE(::testing::Message() << "shrunk to " << small.rows << "x" << small.columns);
    useTerminal("xterm-256color", TextScreen::maxRows, TextScreen::columns);
    if (IsSkipped()) return;
    ASSERT_EQ(screen_.setVideoMode(43), 43);
    fillGrid();
    screen_.present();
    // `shown` builds a model of one fixed size, while here the size changes halfway. This model
    // lives through the whole round and is fed only the new bytes.
    TerminalModel model(TextScreen::maxRows, TextScreen::columns);
    std::size_t fed = 0;
    auto feedWhatArrived = [&] {
      std::string sent = settled();
      model.feed(std::string_view(sent).substr(fed));
      fed = sent.size();
    };
    feedWhatArrived();

    pty_->resize(small.rows, small.columns);
    // Everything sent for the old size was fed before this, so the scrambled cells can be mended
    // only by output that follows the resize.
    model.resize(small.rows, small.columns);
    mainLoopPass();
    feedWhatArrived();
    expectGridShown(model, small.rows, small.columns);

    // The grid changes out of sight, then the terminal grows back.
    screen_.setTextPosition(43, 1);
    screen_.writeText("written while the terminal was small");
    mainLoopPass();
    feedWhatArrived();
    // Cells outside the small window, such as those of row 43 on 30 lines, were not visible until
    // now. The backend must send them although the grid has not changed since the last pass.
    pty_->resize(TextScreen::maxRows, TextScreen::columns);
    model.resize(TextScreen::maxRows, TextScreen::columns);
    mainLoopPass();
    feedWhatArrived();
    EXPECT_TRUE(model.unknown.empty()) << "first unknown sequence: " << model.unknown.front();
    expectGridShown(model);
  }
}

// Ctrl-L after another program wrote over the screen: every cell and the
// cursor come back, and the keys around it arrive as typed.
TEST_F(CursesTerminalOnPty, CtrlLShowsTheWholeGridAgain) {
  for (const char* type : everydayTerminals) {
    SCOPED_TRACE(type);
    useTerminal(type, TextScreen::maxRows, TextScreen::columns);
    if (IsSkipped()) return;
    ASSERT_EQ(screen_.setVideoMode(43), 43);
    fillGrid();
    screen_.setCursorShape(TextScreen::normalCursor);
    screen_.setTextPosition(42, 15);
    screen_.present();
    // Waits for the first picture to arrive, so the junk written next lands on top of it.
    settled();
    const std::string junk = "\x1b[2J\x1b[5;5Hwritten over";
    // Written past curses, whose own record still shows the old picture. An ordinary present would
    // find no difference and send nothing.
    ASSERT_EQ(write(pty_->slave(), junk.data(), junk.size()), static_cast<ssize_t>(junk.size()));
    // The literal is split because a hex escape takes as many digits as follow, and the b would
    // become part of it.
    pty_->type("a\x0c" "b");

    pollfd ready{terminal_->readyDescriptor(), POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 10000), 1) << "typed keys never reached the terminal";
    std::vector<int> read;
    while (terminal_->keyWaiting()) read.push_back(terminal_->readKey());
    EXPECT_EQ(read, (std::vector<int>{'a', 'b'}));
    screen_.present();
    TerminalModel model = shown();
    expectGridShown(model);
    EXPECT_TRUE(model.cursorVisible);
    EXPECT_EQ(model.cursorRow(), 42);
    EXPECT_EQ(model.cursorColumn(), 15);
  }
}

TEST_F(CursesTerminalOnPty, BellRingsTheTerminal) {
  useTerminal("xterm-256color");
  if (IsSkipped()) return;
  ASSERT_EQ(screen_.setVideoMode(43), 43);
  // The output is replayed from the start, so bells from before are counted in both totals and
  // only the difference matters.
  int before = shown().bells;
  terminal_->bell();
  terminal_->bell();
  EXPECT_EQ(shown().bells, before + 2);
}

TEST(CursesTerminalWithoutTerminal, NoModeCanBeSet) {
  testing::ScopedEnvironment environment;
  int channel[2];
  ASSERT_EQ(pipe(channel), 0);
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);

  struct Case {
    const char* what;
    int input, output;
    std::string type;
    const char* environmentTerm;
  };
  // A pipe is not a terminal, and the other cases use a real one with an unusable type. The last
  // case sets TERM to a known type beside the unknown one given, so a backend that quietly fell
  // back on the environment would be noticed.
  const Case cases[] = {
      {"a pipe", channel[0], channel[1], "xterm-256color", "xterm-256color"},
      {"no TERM", slave, slave, "", nullptr},
      {"empty TERM", slave, slave, "", ""},
      {"unknown type", slave, slave, "zembrix-no-such-terminal", "xterm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    environment.set("TERM", c.environmentTerm);
    CursesTerminal terminal(c.input, c.output, c.type);
    TextScreen screen(&terminal);
    EXPECT_EQ(screen.setVideoMode(43), -1);
    EXPECT_FALSE(terminal.active());
    // With no session running, each of these calls still has to return: nothing is drawn or rung,
    // and `readKey` gives -1 instead of waiting for a key.
    screen.present();
    terminal.render(screen);
    terminal.bell();
    EXPECT_FALSE(terminal.keyWaiting());
    EXPECT_EQ(terminal.readKey(), -1);
  }
  // Closed only after the loop, as the cases share these descriptors and each backend is gone by
  // the end of its round.
  for (int fd : {channel[0], channel[1], master, slave}) close(fd);
}

}  // namespace
}  // namespace zembrix
