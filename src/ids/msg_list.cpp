#include "ids/msg_list.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <new>

#include "platform/common/files.h"
#include "platform/pc/fatal.h"

namespace zembrix {

namespace {

// A line is taken at most this many characters at a time; the rest of a longer
// line comes as the next piece.
constexpr std::size_t pieceLength = 99;
constexpr std::size_t shortestUsefulLine = 5;
constexpr unsigned long highestNumber = 16;

// Like a text-mode line read into a fixed buffer: up to pieceLength characters,
// the line feed included when it fits, a carriage return before it dropped.
bool readPiece(std::istream& in, std::string& piece) {
  piece.clear();
  char c;
  while (piece.size() < pieceLength && in.get(c)) {
    if (c == '\n' && !piece.empty() && piece.back() == '\r') piece.pop_back();
    piece += c;
    if (c == '\n') break;
  }
  return !piece.empty();
}

char typeOf(char first) {
  switch (first) {
    case 'M':
    case 'm':
      return 'M';
    case 'S':
    case 's':
      return 'S';
    default:
      return 0;
  }
}

}  // namespace

msgList::msgList(const std::string& fileName) {
  FileContents file = readWholeFile(fileName);
  if (!file.error.empty()) fatal("cannot read message file\r\n" + fileName + ": " + file.error);
  std::istringstream in(file.text);
  read(in);
}

msgList::~msgList() {
  while (first_ != nullptr) {
    MessageText* entry = first_;
    first_ = entry->next;
    delete[] entry->text;
    delete entry;
  }
}

void msgList::read(std::istream& in) {
  std::string piece;
  while (readPiece(in, piece)) addLine(piece);
}

void msgList::addLine(const std::string& line) {
  if (line.size() < shortestUsefulLine || line[0] == ';' || line[0] == '#') return;
  char type = typeOf(line[0]);
  if (type == 0 || line[1] != ',') return;
  unsigned long number = 0;
  if (std::sscanf(line.c_str() + 2, "%lu", &number) != 1 || number < 1 || number > highestNumber) return;
  std::size_t comma = line.find(',', 2);
  if (comma == std::string::npos) return;

  std::string text = line.substr(comma + 1);
  std::size_t end = std::min(text.find('\n'), text.find('\r'));
  if (end != std::string::npos) text.erase(end);

  MessageText* entry = new (std::nothrow) MessageText();
  if (entry == nullptr) fatal("could not get message buffer");
  entry->number = static_cast<std::uint16_t>(number);
  entry->type = type;
  entry->text = new (std::nothrow) char[text.size() + 1];
  if (entry->text == nullptr) {
    delete entry;
    fatal("string for message text");
  }
  std::copy(text.begin(), text.end(), entry->text);
  entry->text[text.size()] = '\0';
  entry->next = first_;
  first_ = entry;
  ++count;
}

}  // namespace zembrix
