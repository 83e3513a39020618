// The system's message texts, numbered 1 to 16 under the types 'M' and 'S'.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

namespace zembrix {

struct MessageText {
  std::uint16_t number = 0;
  char type = 0;
  char* text = nullptr;  // the entry's own copy, without line end
  MessageText* next = nullptr;
};

class msgList {
 public:
  // A file that cannot be opened gives an empty list.
  explicit msgList(const std::string& fileName);
  virtual ~msgList();
  msgList(const msgList&) = delete;
  msgList& operator=(const msgList&) = delete;

  // Entries in the reverse order of the file.
  const MessageText* first() const { return first_; }
  int count = 0;

 private:
  void read(std::istream& in);
  void addLine(const std::string& line);

  MessageText* first_ = nullptr;
};

}  // namespace zembrix
