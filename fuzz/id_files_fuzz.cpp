// The radio, group and patch files: any file is read, or stopped by a fatal
// bad line; what was read is written and read again, and every record comes
// back as the list held it after the save.
#include <string>
#include <tuple>
#include <vector>

#include "fuzz_support.h"
#include "ids/desig_list.h"

namespace zembrix::fuzzing {
namespace {

using RecordFields = std::tuple<std::uint16_t, std::string, std::uint8_t, std::uint8_t, std::uint32_t, std::uint32_t,
                                std::uint16_t, char>;

template <class List>
std::vector<RecordFields> recordsOf(const List& list) {
  std::vector<RecordFields> records;
  list.forEach([&](const auto* r) {
    records.emplace_back(r->id, std::string(r->titleText()), r->colour, r->priority, r->lastNoted, r->hits, r->usage,
                         r->kind);
  });
  return records;
}

template <class List>
void roundTrip(const std::string& fileName) {
  const std::string copyName = scratchFile("copy.txt");
  removeScratchFile("copy.txt");
  std::vector<RecordFields> saved;
  bool read = survivesOrStopsCleanly([&] {
    List list(fileName);
    list.save(copyName);
    saved = recordsOf(list);
  });
  if (!read) return;
  std::vector<RecordFields> again;
  bool readAgain = survivesOrStopsCleanly([&] {
    List list(copyName);
    again = recordsOf(list);
  });
  require(readAgain, "a file the program wrote could not be read back");
  require(saved == again, "a record changed between writing its file and reading it again");
}

}  // namespace
}  // namespace zembrix::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zembrix;
  using namespace zembrix::fuzzing;
  if (size == 0) return 0;
  resetProgramState();
  // The first byte picks the list and the ID display format the save uses.
  const std::uint8_t choice = data[0];
  dispositionTable().setDisposition('f', (choice & 4) != 0 ? 'u' : 'v');
  const std::string fileName = writeScratchFile("ids.txt", asText(data + 1, size - 1));
  switch (choice % 3) {
    case 0: roundTrip<DesigList>(fileName); break;
    case 1: roundTrip<GroupDesigList>(fileName); break;
    default: roundTrip<PatchDesigList>(fileName); break;
  }
  return 0;
}
