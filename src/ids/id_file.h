// The radio, group and patch files: comma-separated lines, one record each, the
// title in double quotes. Two versions are read; version 3 is written.
#pragma once

#include <cstdint>
#include <istream>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "ids/designation.h"
#include "ids/id_text.h"
#include "ids/ptr_map.h"
#include "platform/common/files.h"
#include "platform/common/safe_file.h"
#include "platform/pc/fatal.h"

namespace zembrix {

// The columns a record line gives, after masking and clamping.
struct IdFileEntry {
  std::uint32_t id = 0;
  std::uint8_t colour = 0;
  std::uint8_t priority = 0;
  std::string title;  // already cut to what a record holds
  std::uint32_t lastNoted = 0;
  std::uint32_t hits = 0;
  std::uint16_t usage = 0;
  bool recorded = false;
};

// Which bad-line message a file uses: the patch file's has no full stop and no newline.
enum class BadLineStyle { radioOrGroup, patch };

class IdFileReader {
 public:
  // idBits: 16, or 20 for the radios of an extended-addressing site.
  IdFileReader(std::istream& in, std::string_view readerName, BadLineStyle style, int idBits = 16);

  // The next record line's columns, none at the end of the file. A line that
  // does not give ID, colour, priority and title is fatal.
  std::optional<IdFileEntry> nextEntry();

  // The next record built from the file, allocated; none at the end.
  template <class Record>
  Record* nextRecord() {
    std::optional<IdFileEntry> entry = nextEntry();
    if (!entry) return nullptr;
    Record* record = new (std::nothrow) Record();
    if (record == nullptr) fatal("error allocating designations!");
    record->fillFromFile(entry->id, entry->colour, entry->priority, entry->title, entry->lastNoted, entry->hits);
    record->usage = entry->usage;
    record->recorded = entry->recorded;
    return record;
  }

 private:
  std::optional<IdFileEntry> parse(const std::string& line) const;
  [[noreturn]] void rejectLine(const std::string& lineAsRead) const;

  std::istream& in_;
  std::string readerName_;
  BadLineStyle style_;
  std::uint32_t idMask_;
  int version_ = 1;
};

// One record line in the given display format, with its newline; the ID
// column has idDigits hexadecimal digits: 4, or 5 for the radios of an
// extended-addressing site. A record whose calls are recorded gets a twelfth
// column, "R", which readers of the eleven columns pass over; other records'
// lines are as they always were.
std::string recordLine(const designation& record, IdFormat format, int idDigits = 4);

inline constexpr std::string_view idFileHeader =
    ";VER=3\n;ID_hex,COLOR_dec,PRIO_dec,TITLE_str,LASTNOTED_hex,HITS_hex,USAGE_hex,ID_dec,ID_str,"
    "LASTNOTED_mm/dd/yyyy,LASTNOTED_hh:mm\n";

// The column line names the twelfth column only in a file that has one.
inline constexpr std::string_view recordFlagColumn = ",RECORD_flag";

inline constexpr std::string_view idFileWriteFailure = "export desig, printf failed";

// Rewrites the file from the list: ID titles first converted to the current
// format (the records keep the converted titles), then one line each in ID
// order. Fatal with the given message when the new file cannot be made, and
// with the write failure when any part of it cannot be written or put in
// place, each followed by the file's name and the reason; the file then
// stays as it was. Nothing is saved once a save failed.
template <class Record>
void writeIdFile(const ptrMap<Record>& list, const std::string& fileName, const std::string& openFailureMessage,
                 int idDigits = 4) {
  if (!saveGuard().savingAllowed()) return;
  SafeFileWriter file(fileName);
  if (!file.isOpen()) fatal(saveFailureText(openFailureMessage, fileName, file.error()));
  IdFormat format = currentIdFormat();
  bool anyRecorded = false;
  list.forEach([&](Record* record) { anyRecorded = anyRecorded || record->recorded; });
  if (anyRecorded) {
    file.write(idFileHeader.substr(0, idFileHeader.size() - 1));
    file.write(recordFlagColumn);
    file.write("\n");
  } else {
    file.write(idFileHeader);
  }
  list.forEach([&](Record* record) {
    fixcoding(*record, format);
    file.write(recordLine(*record, format, idDigits));
  });
  // A write that failed fails the commit, which drops the new file.
  if (!file.commit()) fatal(saveFailureText(idFileWriteFailure, fileName, file.error()));
}

}  // namespace zembrix
