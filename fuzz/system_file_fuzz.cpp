// The system file: any file is read, and what the table writes settles at once:
// written, read and written again, it is the same text (title, plan, bank
// codes, options, dispositions, threshold and every channel kept). The first
// write may differ from the input: a comma among a channel line's flag or
// frequency columns moves the numbers the line is read by.
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "system/freq_list.h"

namespace zembrix::fuzzing {
namespace {

struct ReadSystemFile {
  explicit ReadSystemFile(const std::string& fileName) : list(fileName, &count, bankCodes) {}
  std::string text() const { return list.fileText(bankCodes, true, true, nullptr, "fuzzed"); }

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
  bool read = survivesOrStopsCleanly([&] {
    ReadSystemFile first(writeScratchFile("sys.txt", asText(data, size)));
    require(first.count >= 0 && first.count <= zembrix::FreqList::maxChannels, "channel count out of range");
    written = first.text();
  });
  if (!read) return 0;
  auto rewrite = [](const std::string& text) {
    std::string again;
    require(survivesOrStopsCleanly([&] { again = ReadSystemFile(writeScratchFile("sys.txt", text)).text(); }),
            "a system file the program wrote could not be read back");
    return again;
  };
  const std::string settled = rewrite(written);
  require(rewrite(settled) == settled, "the system file changed between writing it and reading it again");
  return 0;
}
