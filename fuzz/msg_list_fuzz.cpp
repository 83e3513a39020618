// The message-text file: any file gives a list whose count is its entries,
// each numbered 1 to 16 under type 'M' or 'S' with a text of its own.
#include <cstring>

#include "fuzz_support.h"
#include "ids/msg_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zembrix;
  using namespace zembrix::fuzzing;
  resetProgramState();
  const std::string fileName = writeScratchFile("msg.txt", asText(data, size));
  survivesOrStopsCleanly([&] {
    msgList list(fileName);
    int entries = 0;
    for (const MessageText* entry = list.first(); entry != nullptr; entry = entry->next) {
      ++entries;
      require(entry->text != nullptr, "an entry without text");
      require(std::strchr(entry->text, '\n') == nullptr, "an entry's text holds its line end");
      require(entry->number >= 1 && entry->number <= 16, "an entry's number is out of range");
      require(entry->type == 'M' || entry->type == 'S', "an entry of an unknown type");
    }
    require(entries == list.count, "the count differs from the entries");
  });
  return 0;
}
