// The system file: any file is read, and what the table writes, read again,
// writes the same text (title, plan, bank codes, options, dispositions,
// threshold and every channel kept). Not so for a table with a comma among a
// channel's flag or frequency columns: the line is read from its first comma,
// so the numbers move every time it is written and read.
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "system/freq_list.h"

namespace zembrix::fuzzing {
namespace {

struct ReadSystemFile {
  explicit ReadSystemFile(const std::string& fileName) : list(fileName, &count, bankCodes) {}
  std::string text() const { return list.fileText(bankCodes, true, true, nullptr, "fuzzed"); }
  bool labelsHoldAComma() const {
    for (const frequencyAssignment& channel : list.channels()) {
      if (std::memchr(channel.label, ',', frequencyAssignment::flagCount + frequencyAssignment::frequencyTextLength))
        return true;
    }
    return false;
  }

  std::int32_t count = 0;
  char bankCodes[9] = "????????";
  FreqList list;
};

}  // namespace
}  // namespace zembrix::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zembrix::fuzzing;
  resetProgramState();
  std::string written;
  bool commaInLabels = false;
  bool read = survivesOrStopsCleanly([&] {
    ReadSystemFile first(writeScratchFile("sys.txt", asText(data, size)));
    require(first.count >= 0 && first.count <= zembrix::FreqList::maxChannels, "channel count out of range");
    written = first.text();
    commaInLabels = first.labelsHoldAComma();
  });
  if (!read) return 0;
  auto rewrite = [](const std::string& text) {
    std::string again;
    require(survivesOrStopsCleanly([&] { again = ReadSystemFile(writeScratchFile("sys.txt", text)).text(); }),
            "a system file the program wrote could not be read back");
    return again;
  };
  const std::string rewritten = rewrite(written);
  require(commaInLabels || rewritten == written, "the system file changed between writing it and reading it again");
  return 0;
}
